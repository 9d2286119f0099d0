// The line on Linux: the terminal device through termios. Before anything is set on it, the
// device must be a serial line that no other program holds by any of the conventions serial
// programs share (UUCP lock file, flock, exclusive mode); while open, this program holds it
// by all three.
#include "serial/deviceholders_linux.h"
#include "serial/modemlines_linux.h"
#include "serial/portholders_linux.h"
#include "serial/serialline.h"
#include "serial/termios_linux.h"
#include "serial/uucplock_unix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

int setAnyLineRate(int fd, unsigned int rate); // serialline_rate_linux.cpp

namespace {

[[noreturn]] void fail(const QString &path, const QString &why,
                       EComPort::Cause cause = EComPort::Cause::Other) {
    throw EComPort(openErrorText(path, why).toStdString(), cause);
}

[[noreturn]] void failErrno(const QString &path, int error) {
    throw EComPort(openErrorText(path, QString::fromLocal8Bit(std::strerror(error))).toStdString(),
                   error == EACCES || error == EPERM ? EComPort::Cause::AccessDenied
                                                     : EComPort::Cause::Other);
}

// Held by another program: the window names the programs /proc shows holding the device.
[[noreturn]] void failHeld(const QString &path, const QString &why, dev_t device,
                           qint64 lockPid = 0) {
    throw EComPort(QStringLiteral("Unable to open %1: %2").arg(path, why).toStdString(),
                   EComPort::Cause::Held, portHolders(device, lockPid).toStdString());
}

[[noreturn]] void failRefused(const QString &path, int error, const std::string &setting) {
    throw EComPort(QStringLiteral("Unable to open %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                       .toStdString(),
                   EComPort::Cause::SettingRefused, setting);
}

// Closes the device unless it was handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Terminal devices that are no serial line: the process's own terminal (/dev/tty), the
// console, the pseudo-terminal multiplexer, the kernel log's terminal (5:0 to 5:3) and the
// virtual consoles (4:0 to 4:63; 4:64 on are the ttyS ports).
bool isSystemTerminal(dev_t device) {
    const unsigned int maj = major(device);
    const unsigned int min = minor(device);
    return (maj == 5 && min <= 3) || (maj == 4 && min < 64);
}

// The C library fails tcsetattr when none of the changes took: a pseudo-terminal keeps its
// 8 bits without parity whatever is asked, so asking it for 7E1 again when all else is already
// so "fails". The frame is the device's to force, as before; anything else not taken is a
// refusal.
bool tookAllButTheFrame(int fd, const termios &asked) {
    termios now{};
    if (::tcgetattr(fd, &now) != 0)
        return false;
    constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR;
    return now.c_iflag == asked.c_iflag && now.c_oflag == asked.c_oflag &&
           now.c_lflag == asked.c_lflag && (now.c_cflag & ~frame) == (asked.c_cflag & ~frame) &&
           ::cfgetispeed(&now) == ::cfgetispeed(&asked) &&
           ::cfgetospeed(&now) == ::cfgetospeed(&asked) &&
           std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(asked.c_cc));
}

// Which setting the device refused: the rate, then the frame, each tried alone on what the
// device had, which is put back after each try.
std::string refusedSetting(int fd, const termios &before, const termios &asked,
                           const LineSettings &settings) {
    const auto takes = [&](const termios &tried) {
        const bool taken = ::tcsetattr(fd, TCSANOW, &tried) == 0;
        ::tcsetattr(fd, TCSANOW, &before);
        return taken;
    };
    termios rate = before;
    ::cfsetispeed(&rate, ::cfgetispeed(&asked));
    ::cfsetospeed(&rate, ::cfgetospeed(&asked));
    if (!takes(rate))
        return failure::rateSetting(settings.lineRate());
    constexpr tcflag_t frameFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    termios frame = before;
    frame.c_cflag = (before.c_cflag & ~frameFlags) | (asked.c_cflag & frameFlags);
    if (!takes(frame))
        return frameSettingName(settings);
    return failure::flowSetting();
}

// Sets every setting on the device, whose settings were current when it was found.
void configure(int fd, const termios &current, const LineSettings &settings, const QString &path) {
    const termios tio = termiosline::termiosFor(current, settings);
    const qint32 rate = settings.lineRate();
    const speed_t named = termiosline::namedSpeed(rate);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 && (errno != EINVAL || !tookAllButTheFrame(fd, tio))) {
        const int error = errno;
        failRefused(path, error, refusedSetting(fd, current, tio, settings));
    }
    if (named == B0) {
        if (const int error = setAnyLineRate(fd, unsigned(rate)))
            failRefused(path, error, failure::rateSetting(rate));
    }
}

// A modem line the device does not have (a pseudo-terminal has none) is no failure.
void setModemLine(int fd, int line, bool on) {
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// Wakes every wait for a line once the program is asked to end; -1 until prepared.
std::atomic<int> endOfWaits{-1};
std::atomic<bool> waitsEnded{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

bool lineWaitsEnded() {
    return waitsEnded.load();
}

class UnixLine : public SerialLine {
public:
    UnixLine(int fd, UucpLock lock, const termios &found, const Frame &frame, int inputSize)
        : m_fd(fd), m_lock(std::move(lock)), m_found(found), m_frame(frame),
          m_inputSize(qMax(inputSize, 1)),
          m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
        connect(m_notifier, &QSocketNotifier::activated, this, &UnixLine::takeIn);
    }
    ~UnixLine() override { closeDevice(); }

    Frame frame() const override { return m_frame; }

    // Modem lines, break and line errors: modemlines_linux.cpp.
    std::optional<ModemStatus> modemStatus() const override {
        return linuxlines::modemStatus(m_fd);
    }
    bool setDTR(bool on) override { return linuxlines::setOutput(m_fd, TIOCM_DTR, on); }
    bool setRTS(bool on) override { return linuxlines::setOutput(m_fd, TIOCM_RTS, on); }
    bool sendBreak() override {
        if (!linuxlines::startBreak(m_fd))
            return false;
        QTimer::singleShot(linuxlines::kBreakMs, this, [this] { linuxlines::endBreak(m_fd); });
        return true;
    }
    LineErrors lineErrors() const override { return m_errors.now(m_fd); }

    qint64 bytesAvailable() const override { return m_input.size(); }

    QByteArray read(int count) override {
        if (m_fd < 0)
            throw EComPort(readErrorText(EIO).toStdString());
        const QByteArray out = m_input.left(count);
        m_input.remove(0, out.size());
        // Room again for what waits in the system's queue.
        if (!m_gone && m_input.size() < m_inputSize)
            m_notifier->setEnabled(true);
        return out;
    }

    int write(const QByteArray &bytes, int timeoutMs) override {
        if (m_fd < 0)
            throw EComPort(writeErrorText(EIO).toStdString());
        // A stalled line is not waited for again until it takes bytes: each write gives it
        // what its queue has room for now.
        const bool mayWait = !m_stalled;
        QElapsedTimer clock;
        clock.start();
        qint64 lastProgress = 0;
        int queued = outputQueued();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                lastProgress = clock.elapsed();
                m_stalled = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                throw EComPort(writeErrorText(errno).toStdString());
            if (!mayWait || lineWaitsEnded())
                break;
            // The device takes no more for now (flow control): wait, but only until the
            // time-out, or less while it takes nothing at all; what is left then is dropped,
            // never sent later. The output queue draining counts as taking bytes.
            const qint64 now = clock.elapsed();
            if (const int left = outputQueued(); left < queued) {
                lastProgress = now;
                queued = left;
            }
            const qint64 wait = qMin(timeoutMs - now, lastProgress + SerialLine::kStallMs - now);
            if (wait <= 0) {
                m_stalled = true;
                break;
            }
            pollfd waitFor[2] = {{m_fd, POLLOUT, 0}, {endOfWaits.load(), POLLIN, 0}};
            // Short slices: the queue's draining shows only when looked at.
            if (::poll(waitFor, waitFor[1].fd >= 0 ? 2 : 1, int(qMin<qint64>(wait, 100))) < 0 &&
                errno != EINTR)
                throw EComPort(writeErrorText(errno).toStdString());
            if (waitFor[0].revents & (POLLERR | POLLNVAL))
                throw EComPort(writeErrorText(EIO).toStdString());
        }
        return int(done);
    }

    void close() override {
        if (m_fd < 0)
            return;
        // What is still queued for the line is dropped, as a port that aborts its transfers:
        // nothing goes out after the operator disconnected, and closing does not wait for the
        // driver to drain it. A line that is gone has nothing left to drop.
        if (!m_gone && ::tcflush(m_fd, TCOFLUSH) != 0 && errno != EIO && errno != ENXIO &&
            errno != ENODEV)
            throw EComPort(purgeErrorText(errno).toStdString());
        closeDevice();
    }

private:
    // Bytes the driver holds that have not gone out on the line yet; a pseudo-terminal keeps
    // none of its own.
    int outputQueued() const {
        int count = 0;
        return ::ioctl(m_fd, TIOCOUTQ, &count) == 0 ? count : 0;
    }

    // The system has bytes (or news of a hang-up): take them into the input queue, which
    // holds inputSize bytes; the rest waits in the system until there is room.
    void takeIn() {
        const qsizetype room = m_inputSize - m_input.size();
        if (room <= 0) {
            m_notifier->setEnabled(false);
            return;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, size_t(qMin<qsizetype>(room, sizeof chunk)));
        if (n > 0) {
            m_input.append(chunk, n);
            if (m_input.size() >= m_inputSize)
                m_notifier->setEnabled(false);
            emit readyRead();
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // End of file or an error: the line hung up, as a USB adapter pulled out does.
        m_gone = true;
        m_notifier->setEnabled(false);
        emit lost(n == 0 ? EIO : errno);
    }

    void closeDevice() {
        if (m_fd < 0)
            return;
        // Before the descriptor goes, and not deleted here: this may run inside its signal.
        m_notifier->setEnabled(false);
        // The line goes back to what the program that uses it next (a shell, a terminal
        // program) had set; a line that is gone takes nothing.
        if (!m_gone)
            ::tcsetattr(m_fd, TCSANOW, &m_found);
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd); // the flock goes with it
        m_fd = -1;
        m_lock.release();
    }

    int m_fd;
    UucpLock m_lock;
    termios m_found; // the device's settings before the open
    Frame m_frame;
    int m_inputSize;
    QSocketNotifier *m_notifier;
    QByteArray m_input;
    bool m_gone = false;
    linuxlines::ErrorsSinceOpen m_errors{m_fd};
};

} // namespace

std::unique_ptr<SerialLine> openSerialLine(const LineSettings &settings) {
    const QString path = settings.devicePath();
    // A link (the virtual equipment's, /dev/serial/by-id/...) stands for the device it leads
    // to, which is what is checked and locked.
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        failErrno(path, errno);
    const QByteArray device(resolved);
    std::free(resolved);

    // The port box is free text: only a serial line may be opened and written to, never a
    // file, a pipe, /dev/null, the console or the terminal the program was started from.
    struct stat info {};
    if (::stat(device.constData(), &info) != 0)
        failErrno(path, errno);
    if (!S_ISCHR(info.st_mode))
        fail(path, QStringLiteral("not a terminal device"));
    if (isSystemTerminal(info.st_rdev))
        fail(path, QStringLiteral("a terminal of the system, not a serial line"));
    if (settings.lineRate() <= 0)
        fail(path, QStringLiteral("no such line rate"));
    // The terminal of a session (a shell, an editor) has its program's settings and its
    // user's typing on it: held as surely as by a lock, whoever has it open.
    if (const long session = controllingProcess(info.st_rdev))
        failHeld(path, QStringLiteral("the terminal of a running session"), info.st_rdev, session);

    UucpLock lock;
    QString holder;
    // A program that opened the link (/dev/serial/by-id/...) may have locked the device under
    // the link's name: that lock holds it too.
    const QString devicePath = QFile::decodeName(device);
    const QStringList linkNames = devicePath != path ? UucpLock::namesFor(path) : QStringList();
    qint64 lockPid = 0;
    if (!lock.acquire(devicePath, &holder, linkNames, &lockPid))
        failHeld(path, QStringLiteral("held by another program (lock file %1)").arg(holder),
                 info.st_rdev, lockPid);

    // Opening sets nothing on the line; until every check has passed nothing else is done.
    Descriptor fd(::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        // EBUSY: in exclusive mode, which only the administrator passes. When no program that
        // lives has the device, the mode is what is left of one that ended without letting go.
        if (error == EBUSY && !deviceHeldByAProgram(info, -1))
            fail(path, QStringLiteral("left in exclusive mode by a program that has ended"),
                 EComPort::Cause::LeftExclusive);
        if (error == EBUSY) // held in exclusive mode by another user's program
            failHeld(path, QString::fromLocal8Bit(std::strerror(EBUSY)), info.st_rdev);
        failErrno(path, error);
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
        opened.st_rdev != info.st_rdev || !::isatty(fd.get()))
        fail(path, QStringLiteral("not a terminal device"));
    if (::tcgetsid(fd.get()) != -1)
        fail(path, QStringLiteral("the terminal this program runs in, not a serial line"));
    int exclusive = 0;
    const bool leftExclusive = ::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive;
    // The administrator opens it all the same: a live holder is honoured, the mode left by a
    // program that ended is taken over.
    if (leftExclusive && deviceHeldByAProgram(info, fd.get()))
        failHeld(path, QStringLiteral("held by another program (exclusive mode)"), info.st_rdev);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            failHeld(path, QStringLiteral("held by another program (flock)"), info.st_rdev);
        failErrno(path, errno);
    }

    if (leftExclusive)
        ::ioctl(fd.get(), TIOCNXCL); // set again, as ours, once all is set

    termios found{};
    if (::tcgetattr(fd.get(), &found) != 0)
        failErrno(path, errno);
    try {
        configure(fd.get(), found, settings, path);
    } catch (...) {
        // A rate refused after the rest was taken: the device is left as it was found.
        ::tcsetattr(fd.get(), TCSANOW, &found);
        throw;
    }
    setModemLine(fd.get(), TIOCM_DTR, settings.controlDTR == LineSettings::dtrEnable);
    setModemLine(fd.get(), TIOCM_RTS, settings.controlRTS == LineSettings::rtsEnable);
    // Last, so that no failure leaves the device exclusive. Root is not kept out by it.
    ::ioctl(fd.get(), TIOCEXCL);

    SerialLine::Frame frame;
    frame.dataBits = settings.dataBits;
    frame.parity = settings.parity;
    frame.stopBits = settings.stopBits;
    return std::make_unique<UnixLine>(fd.release(), std::move(lock), found, frame,
                                      settings.inputSize);
}

QString lostLineText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

void prepareEndOfLineWaits() {
    if (endOfWaits.load() < 0)
        endOfWaits.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void endLineWaits() {
    waitsEnded.store(true);
    // Never read: it stays readable, so every later wait ends at once too.
    if (const int fd = endOfWaits.load(); fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
}
