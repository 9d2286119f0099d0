// TComPort on the Linux line, on pseudo-terminals: what is the Linux line's own (locks, device
// checks, rates, the terminal's settings). What any pair of connected ports must do is TComPort's
// contract, tests/serial/comport_contract.h (tst_comport_contract).
#include "common/pty.h"
#include "serial/comport.h"
#include "serial/serialline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Where serial programs put their UUCP lock files.
constexpr char kLockFolder[] = "/run/lock";

// The lock file serial programs look for: the device below /dev with '/' as '_'
// (/dev/pts/7: LCK..pts_7), or its bare file name (LCK..7).
QString lockFileOf(const QString &device, bool bareName = false) {
    QString name = bareName ? QFileInfo(device).fileName() : device.mid(5);
    name.replace(u'/', u'_');
    return QStringLiteral("%1/LCK..%2").arg(QLatin1String(kLockFolder), name);
}

bool lockFolderWritable() {
    return ::access(kLockFolder, W_OK) == 0;
}

QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A PID as HDB UUCP writes it: ten columns and a line end.
QByteArray paddedPid(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

QByteArray ourLock() {
    return paddedPid(int(::getpid()));
}

// A file the test wrote goes, whatever happens.
struct RemovedAtEnd {
    QString path;
    ~RemovedAtEnd() { QFile::remove(path); }
};

// Another program that lives until the test ends it (or the test process dies).
class LiveProcess {
public:
    LiveProcess() : m_pid(::fork()) {
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                ::pause();
        }
    }
    ~LiveProcess() { end(); }
    LiveProcess(const LiveProcess &) = delete;
    LiveProcess &operator=(const LiveProcess &) = delete;
    pid_t pid() const { return m_pid; }
    void end() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid;
};

// Ends a forked child, whatever happens to the test.
struct LiveProcessEnd {
    pid_t pid;
    ~LiveProcessEnd() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// A lock file as different programs write it.
QByteArray lockContent(const QString &format, qint32 pid) {
    if (format == QLatin1String("padded"))
        return paddedPid(pid);
    if (format == QLatin1String("unpadded"))
        return QByteArray::number(pid) + '\n';
    if (format == QLatin1String("binary"))
        return QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid);
    return QByteArray::number(pid) + "\nminicom\nbancada\n"; // PID, program, host
}

// The settings of a line as a program on it sees them, as text a failed comparison shows.
QString settingsText(const termios &t) {
    return QStringLiteral("iflag %1 oflag %2 cflag %3 lflag %4 speed %5/%6 cc %7")
        .arg(t.c_iflag, 0, 16)
        .arg(t.c_oflag, 0, 16)
        .arg(t.c_cflag, 0, 16)
        .arg(t.c_lflag, 0, 16)
        .arg(::cfgetispeed(&t))
        .arg(::cfgetospeed(&t))
        .arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(t.c_cc), sizeof t.c_cc).toHex()));
}

QString settingsText(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return QStringLiteral("(unreadable)");
    return settingsText(t);
}

// ts_holdport, started in a session of its own: a program that opens a port through
// TComPort and holds it until asked to end. With a terminal, that terminal is the
// controlling terminal of its session, as for a program started from a terminal window.
class HoldPort {
public:
    explicit HoldPort(const QString &port, const QString &controllingTerminal = {},
                      int bytesToWrite = -1) {
        const QByteArray program = HOLDPORT;
        const QByteArray name = QFile::encodeName(port);
        const QByteArray count = QByteArray::number(bytesToWrite);
        const QByteArray terminal = QFile::encodeName(controllingTerminal);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            if (!terminal.isEmpty()) {
                const int fd = ::open(terminal.constData(), O_RDWR);
                if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
                    ::_exit(126);
            }
            ::dup2(out[1], STDOUT_FILENO);
            if (bytesToWrite >= 0)
                ::execl(program.constData(), program.constData(), name.constData(),
                        count.constData(), nullptr);
            else
                ::execl(program.constData(), program.constData(), name.constData(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        m_output = out[0];
    }
    ~HoldPort() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    HoldPort(const HoldPort &) = delete;
    HoldPort &operator=(const HoldPort &) = delete;

    pid_t pid() const { return m_pid; }

    // Its first line of output, without the line end.
    QByteArray firstLine(int maxMs = 10000) {
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.endsWith('\n') && clock.elapsed() < maxMs) {
            pollfd wait{m_output, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            char c;
            if (::read(m_output, &c, 1) != 1)
                break;
            line += c;
        }
        return line.trimmed();
    }

    // Whether it printed more since the lines read.
    bool saidMore() const {
        pollfd wait{m_output, POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }

    // Waits up to maxMs for it to end, doing meanwhile() in between: its exit status, -1 when
    // it did not exit normally, -2 when it did not end in time.
    int endsWithin(int maxMs, const std::function<void()> &meanwhile) {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        for (;;) {
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid)
                break;
            if (clock.elapsed() > maxMs)
                return -2;
            meanwhile();
            QThread::msleep(10);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Sends the signal (none: lets it end by itself) and returns its exit status, -1 when it
    // did not exit normally.
    int end(int signal = 0) {
        if (m_pid <= 0)
            return -1;
        if (signal)
            ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

} // namespace

class TestComPort : public QObject {
    Q_OBJECT
private slots:
    void lineRate_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("custom");
        QTest::addColumn<unsigned>("onLine");
        QTest::newRow("1200") << int(TComPort::br1200) << 0 << 1200u;
        QTest::newRow("2400") << int(TComPort::br2400) << 0 << 2400u;
        QTest::newRow("4800") << int(TComPort::br4800) << 0 << 4800u;
        QTest::newRow("9600") << int(TComPort::br9600) << 0 << 9600u;
        QTest::newRow("38400") << int(TComPort::br38400) << 0 << 38400u;
        QTest::newRow("57600") << int(TComPort::br57600) << 0 << 57600u;
        QTest::newRow("115200") << int(TComPort::br115200) << 0 << 115200u;
        QTest::newRow("custom 28800") << int(TComPort::brCustom) << 28800 << 28800u;
        QTest::newRow("custom standard 19200") << int(TComPort::brCustom) << 19200 << 19200u;
        QTest::newRow("custom ignored for a named rate") << int(TComPort::br4800) << 28800 << 4800u;
    }
    void lineRate() {
        QFETCH(int, rate);
        QFETCH(int, custom);
        QFETCH(unsigned, onLine);
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::TBaudRate(rate));
        port.setCustomBaudRate(custom);
        port.open();
        QVERIFY(port.connected());
        QCOMPARE(pty.lineRate(), onLine);
    }

    void customRateTheDeviceCannotRun_data() {
        QTest::addColumn<int>("custom");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -9600;
    }
    void customRateTheDeviceCannotRun() {
        QFETCH(int, custom);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::brCustom);
        port.setCustomBaudRate(custom);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
    }

    void flowControlOnTheLine_data() {
        QTest::addColumn<bool>("out");
        QTest::addColumn<bool>("in");
        QTest::newRow("none") << false << false;
        QTest::newRow("xon/xoff both ways") << true << true;
        QTest::newRow("output only") << true << false;
        QTest::newRow("input only") << false << true;
    }
    void flowControlOnTheLine() {
        QFETCH(bool, out);
        QFETCH(bool, in);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setXonXoffOut(out);
        port.setXonXoffIn(in);
        port.setControlDTR(TComPort::dtrEnable); // no modem lines on a pty: not a failure
        port.setControlRTS(TComPort::rtsEnable);
        port.open();
        const termios t = pty.attributes();
        QCOMPARE(bool(t.c_iflag & IXON), out);
        QCOMPARE(bool(t.c_iflag & IXOFF), in);
        QCOMPARE(int(t.c_cc[VSTART]), 0x11);
        QCOMPARE(int(t.c_cc[VSTOP]), 0x13);
        QVERIFY(!(t.c_cflag & CRTSCTS)); // RTS/CTS lines held, never a handshake
        QVERIFY(!(t.c_cflag & CSTOPB));  // one stop bit
    }

    void frameAskedOfTheDevice_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("parity");
        QTest::newRow("8N1") << int(TComPort::dbEight) << int(TComPort::prNone);
        QTest::newRow("7E1") << int(TComPort::dbSeven) << int(TComPort::prEven);
        QTest::newRow("7O1") << int(TComPort::dbSeven) << int(TComPort::prOdd);
        QTest::newRow("8E1") << int(TComPort::dbEight) << int(TComPort::prEven);
    }
    void frameAskedOfTheDevice() {
        // A pty forces 8 bits without parity, so check what the device was asked for.
        QFETCH(int, bits);
        QFETCH(int, parity);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.setDataBits(TComPort::TDataBits(bits));
        port.setParity(TComPort::TParityBits(parity));
        port.open();
        QVERIFY(port.line());
        const SerialLine::Frame frame = port.line()->frame();
        QCOMPARE(int(frame.dataBits), bits);
        QCOMPARE(int(frame.parity), parity);
        QCOMPARE(frame.stopBits, TComPort::sbOneStopBit);
    }

    void openRefusesWhatIsNoTerminal_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing device") << "missing";
        QTest::newRow("regular file") << "file";
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("/dev/null") << "null";
    }
    void openRefusesWhatIsNoTerminal() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("port"));
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        } else if (kind == "null") {
            path = QStringLiteral("/dev/null");
        }
        TComPort port;
        port.setPort(path);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.writeStr("x"));
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep"));
        }
    }

    void openIsExclusive() {
        PseudoTerminal pty;
        TComPort first;
        first.setPort(pty.slavePath());
        first.open();
        TComPort second;
        second.setPort(pty.slavePath());
        QVERIFY_THROWS_EXCEPTION(EComPort, second.open());
        first.close();
        second.open();
        QVERIFY(second.connected());
    }

    void portHeldByAnotherProgram_data() {
        QTest::addColumn<QString>("how");
        // Serial programs such as tio and picocom hold the port with flock, programs built on
        // Qt and many others with the exclusive mode (which does not keep root out).
        QTest::newRow("flock") << "flock";
        QTest::newRow("exclusive mode") << "exclusive";
    }
    void portHeldByAnotherProgram() {
        QFETCH(QString, how);
        PseudoTerminal pty;
        const int other =
            ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        // The other program's line: slow and cooked, nothing like what the port asks for.
        termios held{};
        QCOMPARE(::tcgetattr(other, &held), 0);
        held.c_lflag |= ICANON | ECHO;
        held.c_iflag |= ICRNL;
        held.c_oflag |= OPOST | ONLCR;
        ::cfsetispeed(&held, B1200);
        ::cfsetospeed(&held, B1200);
        QCOMPARE(::tcsetattr(other, TCSANOW, &held), 0);
        const QString before = settingsText(other);
        if (how == "flock")
            QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        else
            QCOMPARE(::ioctl(other, TIOCEXCL), 0);

        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::br115200);
        port.setXonXoffOut(true);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
        // Refused before anything was set on the line, and no lock of ours left behind.
        QCOMPARE(settingsText(other), before);
        QVERIFY(!QFile::exists(lockFileOf(pty.slavePath())));

        if (how == "exclusive")
            QCOMPARE(::ioctl(other, TIOCNXCL), 0);
        ::close(other);
        port.open();
        QVERIFY(port.connected());
    }

    // A program that ended without letting the port go (killed while connected) leaves it in
    // exclusive mode. With no program alive that has it, the administrator takes it over and
    // holds it as its own; anyone else is refused with that cause, which the window explains.
    // A program alive that has it is refused as ever.
    void portLeftInExclusiveMode_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("holderLives");
        QTest::newRow("killed while connected") << "killed" << false;
        QTest::newRow("set and let go") << "let go" << false;
        QTest::newRow("another program has it") << "alive" << true;
    }
    void portLeftInExclusiveMode() {
        QFETCH(QString, how);
        QFETCH(bool, holderLives);
        PseudoTerminal pty;
        pty.releaseSlave();
        const QByteArray device = QFile::encodeName(pty.slavePath());
        std::unique_ptr<HoldPort> killed;
        std::unique_ptr<LiveProcess> alive;
        if (how == "killed") {
            killed = std::make_unique<HoldPort>(pty.slavePath());
            QCOMPARE(killed->firstLine(), QByteArray("open"));
            QCOMPARE(killed->end(SIGKILL), -1);
        } else if (how == "let go") {
            const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
            ::close(fd);
        } else {
            // Opened and made exclusive before the child is made: the child keeps the
            // descriptor, this process lets it go.
            const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
            alive = std::make_unique<LiveProcess>();
            ::close(fd);
        }
        // Nobody is let in but the administrator: the mode is still set.
        {
            const int probe = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (probe >= 0) {
                int exclusive = 0;
                QCOMPARE(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
                QCOMPARE(exclusive, 1);
                ::close(probe);
            } else {
                QCOMPARE(errno, EBUSY);
            }
        }

        TComPort port;
        port.setPort(pty.slavePath());
        const bool administrator = ::geteuid() == 0;
        if (holderLives || !administrator) {
            try {
                port.open();
                QFAIL("the port opened");
            } catch (const EComPort &error) {
                QCOMPARE(error.cause(),
                         holderLives ? EComPort::Cause::Held : EComPort::Cause::LeftExclusive);
            }
            QVERIFY(!port.connected());
            return;
        }
        port.open();
        QVERIFY(port.connected());
        // Its own exclusive mode while connected, none after.
        const int other = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        int exclusive = 0;
        QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);
        QCOMPARE(port.writeStr("ok"), 2);
        QCOMPARE(pty.readExactly(2), QByteArray("ok"));
        port.close();
        QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        ::close(other);
    }

    // A program that holds the port with a UUCP lock file is honoured as long as it lives,
    // however old its lock, and its file is never touched; once it has ended, its lock is
    // stale and the port takes it over.
    void lockFileOfALiveProgram_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("bareName");
        QTest::addColumn<bool>("underTheLink");
        QTest::newRow("ASCII padded") << "padded" << false << false;
        QTest::newRow("ASCII unpadded") << "unpadded" << false << false;
        QTest::newRow("4-byte binary") << "binary" << false << false;
        QTest::newRow("PID, program and host") << "program" << false << false;
        QTest::newRow("named without the folder") << "padded" << true << false;
        // A program that opened the adapter by its link locks it under the link's name.
        QTest::newRow("named after the link") << "padded" << true << true;
    }
    void lockFileOfALiveProgram() {
        QFETCH(QString, format);
        QFETCH(bool, bareName);
        QFETCH(bool, underTheLink);
        if (!lockFolderWritable())
            QSKIP("/run/lock is not writable here");
        PseudoTerminal pty;
        const QString before = settingsText(pty.attributes());
        LiveProcess holder;
        QVERIFY(holder.pid() > 0);
        QTemporaryDir links;
        const QString link =
            links.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        QVERIFY(QFile::link(pty.slavePath(), link));
        const QString file =
            underTheLink ? lockFileOf(link, true) : lockFileOf(pty.slavePath(), bareName);
        RemovedAtEnd removed{file};
        const QByteArray content = lockContent(format, holder.pid());
        {
            QFile lock(file);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QCOMPARE(lock.write(content), content.size());
        }
        // Written two minutes ago.
        const timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        struct stat was {};
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &was), 0);

        TComPort port;
        port.setPort(underTheLink ? link : pty.slavePath());
        port.setBaudRate(TComPort::br115200);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());
        QVERIFY(!port.connected());
        QCOMPARE(contentOf(file), content);
        struct stat now {};
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &now), 0);
        QCOMPARE(now.st_ino, was.st_ino);
        QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
        QCOMPARE(settingsText(pty.attributes()), before);
        QCOMPARE(pty.read(50), QByteArray());

        holder.end();
        port.open();
        QVERIFY(port.connected());
        QCOMPARE(pty.lineRate(), 115200u);
        QCOMPARE(contentOf(lockFileOf(pty.slavePath())), ourLock());
        if (bareName)
            QVERIFY(!QFile::exists(file));
        port.close();
        QVERIFY(!QFile::exists(lockFileOf(pty.slavePath())));
    }

    // While the port is open, programs that honour any of the conventions see it busy; it is
    // free again when the port closes or goes with its owner.
    void heldWhileOpen_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("device, closed") << false << false;
        QTest::newRow("device, destroyed") << false << true;
        QTest::newRow("link to the device, closed") << true << false;
    }
    void heldWhileOpen() {
        QFETCH(bool, throughLink);
        QFETCH(bool, destroyed);
        if (!lockFolderWritable())
            QSKIP("/run/lock is not writable here");
        PseudoTerminal pty;
        QTemporaryDir dir;
        QString name = pty.slavePath();
        if (throughLink) {
            name = dir.filePath(QStringLiteral("torre"));
            QVERIFY(QFile::link(pty.slavePath(), name));
        }
        auto port = std::make_unique<TComPort>();
        port->setPort(name);
        port->open();
        // The lock names the device, not the link.
        const QString file = lockFileOf(pty.slavePath());
        QCOMPARE(contentOf(file), ourLock());
        if (throughLink)
            QVERIFY(!QFile::exists(lockFileOf(name)));

        const QByteArray device = pty.slavePath().toLocal8Bit();
        int other = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (other < 0) {
            QCOMPARE(errno, EBUSY); // the exclusive mode keeps all but root out
        } else {
            int exclusive = 0;
            QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
            QCOMPARE(exclusive, 1);
            QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
            QCOMPARE(errno, EWOULDBLOCK);
            ::close(other);
        }

        if (destroyed)
            port.reset();
        else
            port->close();
        QVERIFY(!QFile::exists(file));
        other = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        int exclusive = 1;
        QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }

    // The program asked to end (a shutdown, kill) frees the port as closing does.
    void endRequestFreesThePort() {
        if (!lockFolderWritable())
            QSKIP("/run/lock is not writable here");
        PseudoTerminal pty;
        HoldPort holder(pty.slavePath());
        QCOMPARE(holder.firstLine(), QByteArray("open"));
        const QString file = lockFileOf(pty.slavePath());
        QCOMPARE(contentOf(file), paddedPid(int(holder.pid())));
        TComPort port;
        port.setPort(pty.slavePath());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.open());

        QCOMPARE(holder.end(SIGTERM), 0);
        QVERIFY(!QFile::exists(file));
        port.open();
        QVERIFY(port.connected());
    }

    // The terminal a program was started from is a terminal device but no serial line: by
    // its own name, as /dev/tty, or through a link, it is refused and left as it was.
    void controllingTerminalIsNoPort_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("tty") << "tty" << false;
        QTest::newRow("/dev/tty") << "/dev/tty" << false;
        QTest::newRow("its pseudo-terminal") << "terminal" << false;
        QTest::newRow("link to it") << "link" << false;
        QTest::newRow("another pseudo-terminal") << "other" << true;
    }
    void controllingTerminalIsNoPort() {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        PseudoTerminal terminal;
        PseudoTerminal other;
        QTemporaryDir dir;
        QString port = name;
        if (name == "terminal") {
            port = terminal.slavePath();
        } else if (name == "link") {
            port = dir.filePath(QStringLiteral("console"));
            QVERIFY(QFile::link(terminal.slavePath(), port));
        } else if (name == "other") {
            port = other.slavePath();
        }
        const QString before = settingsText(terminal.attributes());

        HoldPort program(port, terminal.slavePath());
        const QByteArray said = program.firstLine();
        if (opens) {
            QCOMPARE(said, QByteArray("open"));
            QCOMPARE(program.end(SIGTERM), 0);
        } else {
            QVERIFY2(said.startsWith("refused: "), said.constData());
            QCOMPARE(program.end(), 1);
        }
        QCOMPARE(terminal.read(50), QByteArray());
        QCOMPARE(settingsText(terminal.attributes()), before);
    }

    void closeDropsWhatIsStillQueued_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed with the program") << true;
    }
    void closeDropsWhatIsStillQueued() {
        QFETCH(bool, destroyed);
        PseudoTerminal pty;
        auto port = std::make_unique<TComPort>();
        port->setPort(pty.slavePath());
        port->setBaudRate(TComPort::br1200);
        port->open();
        // A long message the system has taken but the equipment has not read yet (a
        // pseudo-terminal holds some 12 KiB before the other side reads).
        const QByteArray message(8 * 1024, 'M');
        QCOMPARE(port->writeStr(message), message.size());
        if (destroyed)
            port.reset();
        else
            port->close();
        // What the equipment's input queue had already taken (a pseudo-terminal's holds
        // 4 KiB) is the equipment's; the rest never arrives.
        const QByteArray arrived = pty.read(100);
        QVERIFY2(arrived.size() < 4096, QByteArray::number(arrived.size()).constData());
        QCOMPARE(arrived, QByteArray(arrived.size(), 'M'));
    }

    // Closing puts the line back as it was found, for the program that uses it next (a
    // shell, a terminal program): closed by the operator or with the program.
    void closePutsTheLineBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed") << "closed";
        QTest::newRow("destroyed with the program") << "destroyed";
    }
    void closePutsTheLineBack() {
        QFETCH(QString, how);
        PseudoTerminal pty;
        {
            const int other =
                ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(other >= 0);
            termios cooked{};
            QCOMPARE(::tcgetattr(other, &cooked), 0);
            cooked.c_lflag |= ICANON | ECHO;
            cooked.c_iflag |= ICRNL;
            cooked.c_oflag |= OPOST | ONLCR;
            ::cfsetispeed(&cooked, B4800);
            ::cfsetospeed(&cooked, B4800);
            QCOMPARE(::tcsetattr(other, TCSANOW, &cooked), 0);
            ::close(other);
        }
        const QString found = settingsText(pty.attributes());
        auto port = std::make_unique<TComPort>();
        port->setPort(pty.slavePath());
        port->setBaudRate(TComPort::br57600);
        port->setXonXoffOut(true);
        port->open();
        QVERIFY(settingsText(pty.attributes()) != found);
        QCOMPARE(pty.lineRate(), 57600u);
        if (how == "destroyed")
            port.reset();
        else
            port->close();
        QCOMPARE(settingsText(pty.attributes()), found);
        QCOMPARE(pty.lineRate(), 4800u);
    }

    // A terminal that is the controlling terminal of a live session (a user's shell on
    // /dev/pts/N, an editor started from it) is held by that session: refused, naming its
    // program, with nothing set on it. A pseudo-terminal another program merely has open (the
    // equipment's stand-in, which holds the master, or the slave as a plain line) is a port.
    void terminalOfASessionIsHeld_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("held");
        QTest::newRow("a shell's terminal") << "session" << true;
        QTest::newRow("a session's terminal no descriptor has") << "session, closed" << true;
        QTest::newRow("open as a plain line") << "open" << false;
    }
    void terminalOfASessionIsHeld() {
        QFETCH(QString, how);
        QFETCH(bool, held);
        PseudoTerminal pty;
        const QByteArray device = QFile::encodeName(pty.slavePath());
        const QString before = settingsText(pty.attributes());
        int ready[2];
        QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const bool session = how.startsWith(QLatin1String("session"));
            if (session && ::setsid() < 0)
                ::_exit(125);
            const int fd = ::open(device.constData(), O_RDWR | (session ? 0 : O_NOCTTY));
            if (fd < 0 || (session && ::ioctl(fd, TIOCSCTTY, 0) != 0))
                ::_exit(126);
            if (how == "session, closed")
                ::close(fd);
            const char one = '1';
            if (::write(ready[1], &one, 1) != 1)
                ::_exit(127);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        LiveProcessEnd end{child};
        char said = 0;
        QCOMPARE(::read(ready[0], &said, 1), ssize_t(1));
        ::close(ready[0]);

        TComPort port;
        port.setPort(pty.slavePath());
        port.setBaudRate(TComPort::br9600);
        if (!held) {
            port.open();
            QVERIFY(port.connected());
            QCOMPARE(port.writeStr("ok"), 2);
            QCOMPARE(pty.readExactly(2), QByteArray("ok"));
            return;
        }
        try {
            port.open();
            QFAIL("the terminal of a session opened");
        } catch (const EComPort &error) {
            QCOMPARE(error.cause(), EComPort::Cause::Held);
            const QString holder = QString::fromStdString(error.detail());
            QVERIFY2(holder.startsWith(QStringLiteral("tst_comport (PID %1)").arg(child)),
                     qPrintable(holder));
        }
        QVERIFY(!port.connected());
        QCOMPARE(settingsText(pty.attributes()), before);
        QCOMPARE(pty.read(50), QByteArray());
        QVERIFY(!QFile::exists(lockFileOf(pty.slavePath())));
    }

    void writeFailures_data() {
        QTest::addColumn<bool>("everOpened");
        QTest::addColumn<QString>("text");
        QTest::newRow("never opened") << false << "WriteFile function failed (win error code: 6)";
        QTest::newRow("device gone") << true << "WriteFile function failed (win error code: 5)";
    }
    void writeFailures() {
        QFETCH(bool, everOpened);
        QFETCH(QString, text);
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        if (everOpened) {
            port.open();
            pty.hangUp();
        }
        try {
            port.writeStr("abc");
            QFAIL("the write did not fail");
        } catch (const EComPort &error) {
            QCOMPARE(QString::fromStdString(error.what()), text);
        }
    }

    // A line that takes nothing (the far end not reading, or held by flow control) ends the
    // wait and is stalled: later writes return at once with what it takes now, until it takes
    // bytes again; the stall is told once, and so is its end.
    void stalledLineIsNotWaitedForAgain() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        int stalls = 0;
        port.onStalled = [&stalls](qint64) { ++stalls; };
        port.open();
        // Far more than a pseudo-terminal holds before its far end reads.
        const QByteArray block(256 * 1024, 'S');
        const int first = port.writeStr(block);
        QVERIFY2(first > 0 && first < block.size(), QByteArray::number(first).constData());
        QVERIFY(port.stalled());
        QCOMPARE(stalls, 1);

        // Stalled: no write waits for the line (each would otherwise wait half a second).
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i)
            QCOMPARE(port.writeStr("e"), 0);
        QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()).constData());
        QVERIFY(port.stalled());
        QCOMPARE(stalls, 1);

        // The far end reads: what the line took arrives whole, nothing of what was dropped.
        QCOMPARE(pty.readExactly(first), QByteArray(first, 'S'));
        QCOMPARE(pty.read(100), QByteArray());
        // The line takes bytes again: writes go, and wait for it as before.
        QCOMPARE(port.writeStr("abc"), 3);
        QVERIFY(!port.stalled());
        QCOMPARE(pty.readExactly(3), QByteArray("abc"));
        QCOMPARE(stalls, 1);

        int stallLines = 0;
        int resumedLines = 0;
        const traffic::Log &log = port.traffic();
        for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n) {
            const traffic::Entry e = log.at(n);
            stallLines += e.kind == traffic::Entry::Failure &&
                          e.text.startsWith(
                              QStringLiteral("Envio parado: o equipamento não recebeu nada por "));
            resumedLines += e.kind == traffic::Entry::Note &&
                            e.text == QStringLiteral("O equipamento voltou a receber");
        }
        QCOMPARE(stallLines, 1);
        QCOMPARE(resumedLines, 1);
    }

    // The program asked to end (a shutdown, kill) while a write waits for a line that takes
    // bytes slowly, whose bound is hours away: the wait ends and so does the program, within a
    // second, and the count it gives holds every byte that reached the line.
    void endRequestEndsAWaitForTheLine() {
        std::unique_ptr<PseudoTerminal> pty;
        std::unique_ptr<HoldPort> holder;
        qsizetype arrived = 0;
        const auto readSlowly = [&] {
            char chunk[512];
            const ssize_t n = ::read(pty->masterFd(), chunk, sizeof chunk);
            if (n > 0)
                arrived += n;
        };
        // The far end reads slowly, so the write waits on a line that takes bytes. A far end
        // kept off the CPU for the stall's bound (a busy machine) is a line that took nothing,
        // which the program rightly gives up on as stalled (stalledLineIsNotWaitedForAgain):
        // the scene is then set again, on a new line.
        for (int attempt = 1;; ++attempt) {
            holder.reset();
            pty = std::make_unique<PseudoTerminal>();
            arrived = 0;
            holder = std::make_unique<HoldPort>(pty->slavePath(), QString(), 200000);
            QCOMPARE(holder->firstLine(), QByteArray("open"));
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 1500) {
                readSlowly();
                QThread::msleep(50);
            }
            QVERIFY(arrived > 0);
            // Still writing: the line takes bytes, so it is not stalled, up to the request to
            // end. (Whether the test reads again between the request and the end is the
            // scheduler's choice, not the program's: on a busy machine the program may end
            // first.)
            const qsizetype before = arrived;
            QTRY_VERIFY((readSlowly(), arrived > before));
            if (!holder->saidMore())
                break;
            const QByteArray said = holder->firstLine();
            QVERIFY2(attempt < 3, qPrintable(QStringLiteral("the write ended by itself %1 times, "
                                                            "the last: %2")
                                                 .arg(attempt)
                                                 .arg(QString::fromLatin1(said))));
            qInfo("The far end was kept off the CPU and the line stalled (%s): again",
                  said.constData());
        }

        QCOMPARE(::kill(holder->pid(), SIGTERM), 0);
        QCOMPARE(holder->endsWithin(1000, readSlowly), 0);
        const QByteArray said = holder->firstLine();
        QVERIFY2(said.startsWith("written "), said.constData());
        const int written = said.mid(8).toInt();
        QVERIFY2(written < 200000, said.constData());
        // What the line carried was counted (what was queued and not yet read is dropped at
        // the end, so the count may be more).
        QVERIFY2(arrived <= written,
                 qPrintable(QStringLiteral("%1 arrived, %2 written").arg(arrived).arg(written)));
    }

    void writeAfterCloseFailsWithNotOpen() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        port.open();
        port.close();
        QVERIFY(!port.connected());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.writeStr("a"));
        QCOMPARE(pty.read(50), QByteArray());
    }

    void deviceGoneIsReportedOnceAndStopsReading() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        QStringList errors;
        port.onRxChar = [&](int count) { port.readStr(count); };
        port.onEventError = [&](const EError &e) { errors << QString::fromStdString(e.what()); };
        port.open();
        pty.hangUp();
        // The system's own words on Linux, never the Windows API's.
        const QString gone = QString::fromLocal8Bit(std::strerror(EIO));
        QTRY_COMPARE(errors, QStringList{gone});
        pumpEvents(100);
        QCOMPARE(errors.size(), 1);
        QVERIFY(port.connected()); // until the operator disconnects
        try {
            port.readStr(1);
            QFAIL("the read did not fail");
        } catch (const EComPort &error) {
            QCOMPARE(QString(error.what()), gone);
        }
        try {
            port.writeStr("x");
            QFAIL("the write did not fail");
        } catch (const EComPort &error) {
            QCOMPARE(QString(error.what()), "WriteFile function failed (win error code: 5)");
        }
        port.close();
        QVERIFY(!port.connected());
    }

    void handlerFailureStopsEventsUntilReopened() {
        PseudoTerminal pty;
        TComPort port;
        port.setPort(pty.slavePath());
        int calls = 0;
        QStringList errors;
        port.onRxChar = [&](int count) {
            ++calls;
            port.readStr(count);
            throw EComPort("ReadFile function failed (win error code: 5)");
        };
        port.onEventError = [&](const EError &e) { errors << QString::fromStdString(e.what()); };
        port.open();
        pty.write("a");
        QTRY_COMPARE(calls, 1);
        pty.write("b");
        pumpEvents(200);
        QCOMPARE(calls, 1);
        QCOMPARE(errors, QStringList{"ReadFile function failed (win error code: 5)"});
        port.close();
        port.open();
        pty.write("c");
        QTRY_COMPARE(calls, 2);
    }
};

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
