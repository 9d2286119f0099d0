// The line on Windows: the Win32 communications API on \\.\COMn. The port is opened for
// overlapped I/O so that a WaitCommEvent can stay pending beside reads and writes; its event
// handle, watched by QWinEventNotifier, brings received bytes to the UI thread. Reads and
// writes wait for their own results, so they block like the plain calls.
#include "serial/serialline_win.h"

#include "serial/modemlines_win.h"

#include "serial/serialline.h"

#include <QTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
constexpr int kIdleRearmMs = 50;
constexpr DWORD kReadGuardMs = 100;
// How often the input queue is looked at besides the waits: a driver that misses a wake-up
// (Wine on a pseudo-terminal does, under load) then delays bytes, never keeps them.
constexpr int kQueueCheckMs = 100;
// How long a write to a stalled line waits: long enough for a line that takes bytes again to
// take some, short enough to pass for no wait.
constexpr DWORD kStalledGraceMs = 50;
// How often a stalled line is tried again: what is written in between is dropped at once, as
// where the queue has no room, so a flood of echoes does not add up those waits.
constexpr ULONGLONG kStalledRetryMs = 250;
constexpr DWORD kAllPurges = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

QString systemText(DWORD code) {
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(length)).trimmed();
    LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("system error %1").arg(code);
    return text;
}

[[noreturn]] void failOpen(const QString &path, const QString &why,
                           EComPort::Cause cause = EComPort::Cause::Other,
                           const std::string &detail = {}) {
    throw EComPort(openErrorText(path, why).toStdString(), cause, detail);
}

// Which setting the driver refused: the rate, then the frame, each tried alone on what the
// port had; what the port had is put back after each try.
std::string refusedSetting(HANDLE port, const DCB &current, const DCB &wanted,
                           const LineSettings &settings) {
    const auto takes = [&](DCB tried) {
        const bool taken = SetCommState(port, &tried);
        DCB before = current;
        SetCommState(port, &before);
        return taken;
    };
    DCB rate = current;
    rate.BaudRate = wanted.BaudRate;
    if (!takes(rate))
        return failure::rateSetting(settings.lineRate());
    DCB frame = current;
    frame.ByteSize = wanted.ByteSize;
    frame.Parity = wanted.Parity;
    frame.fParity = wanted.fParity;
    frame.StopBits = wanted.StopBits;
    if (!takes(frame))
        return frameSettingName(settings);
    return failure::flowSetting();
}

// A handle closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(Handle &&other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle &operator=(Handle &&other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr) {
        if (valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

Handle manualResetEvent() {
    return Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// Waits up to guardMs for an operation the system left pending, then cancels it. True when it
// ended normally or by a time-out or cancel, with count holding what was transferred; false
// with the system's error otherwise.
bool finish(HANDLE port, OVERLAPPED &overlapped, DWORD guardMs, DWORD &count, DWORD &error) {
    if (WaitForSingleObject(overlapped.hEvent, guardMs) != WAIT_OBJECT_0)
        CancelIoEx(port, &overlapped);
    count = 0;
    if (GetOverlappedResult(port, &overlapped, &count, TRUE))
        return true;
    error = GetLastError();
    // A driver's time-out is a success for some drivers and an error code for others (and
    // under Wine); either way the count is what went.
    return error == ERROR_OPERATION_ABORTED || error == ERROR_TIMEOUT || error == WAIT_TIMEOUT ||
           error == ERROR_SEM_TIMEOUT;
}

SerialLine::Frame frameOf(const DCB &dcb) {
    SerialLine::Frame frame;
    switch (dcb.ByteSize) {
    case 5:
        frame.dataBits = LineSettings::dbFive;
        break;
    case 6:
        frame.dataBits = LineSettings::dbSix;
        break;
    case 7:
        frame.dataBits = LineSettings::dbSeven;
        break;
    default:
        frame.dataBits = LineSettings::dbEight;
        break;
    }
    switch (dcb.Parity) {
    case ODDPARITY:
        frame.parity = LineSettings::prOdd;
        break;
    case EVENPARITY:
        frame.parity = LineSettings::prEven;
        break;
    case MARKPARITY:
        frame.parity = LineSettings::prMark;
        break;
    case SPACEPARITY:
        frame.parity = LineSettings::prSpace;
        break;
    default:
        frame.parity = LineSettings::prNone;
        break;
    }
    switch (dcb.StopBits) {
    case ONE5STOPBITS:
        frame.stopBits = LineSettings::sbOne5StopBits;
        break;
    case TWOSTOPBITS:
        frame.stopBits = LineSettings::sbTwoStopBits;
        break;
    default:
        frame.stopBits = LineSettings::sbOneStopBit;
        break;
    }
    return frame;
}

// Set once the program is asked to end: no wait for a line holds it from then on.
std::atomic<bool> waitsEnded{false};

bool lineWaitsEnded() {
    return waitsEnded.load();
}

class WinLine : public SerialLine {
public:
    WinLine(Handle port, Handle waitEvent, Handle readEvent, Handle writeEvent,
            const SerialLine::Frame &asked)
        : m_port(std::move(port)), m_waitEvent(std::move(waitEvent)),
          m_readEvent(std::move(readEvent)), m_writeEvent(std::move(writeEvent)), m_asked(asked) {
        m_notifier = std::make_unique<QWinEventNotifier>(m_waitEvent.get());
        m_notifier->setEnabled(false);
        connect(m_notifier.get(), &QWinEventNotifier::activated, this, &WinLine::portEvent);
        m_rearm.setSingleShot(true);
        connect(&m_rearm, &QTimer::timeout, this, &WinLine::rearm);
        m_queueCheck.setInterval(kQueueCheckMs);
        connect(&m_queueCheck, &QTimer::timeout, this, [this] {
            if (!m_gone && m_port.valid() && queued() > 0)
                emit readyRead();
        });
    }

    ~WinLine() override {
        stopWatching();
        putBack();
        m_port.reset();
    }

    // What the port had before the open, put back when it closes: the next program on it
    // (a terminal program, the equipment's own tool) finds its line as it left it.
    void keepFound(const DCB &state, const COMMTIMEOUTS *timeouts) {
        m_found = state;
        m_hasFound = true;
        if (timeouts)
            m_foundTimeouts = *timeouts;
        m_hasFoundTimeouts = timeouts != nullptr;
    }

    // Arms the first wait for port events; the system's error when the device cannot wait.
    DWORD startWatching() {
        if (!armWait() &&
            (m_armError == ERROR_NOT_SUPPORTED || m_armError == ERROR_INVALID_PARAMETER)) {
            // A port without modem lines (a pseudo-terminal, some virtual ports) cannot wait for
            // their changes; the other events are watched, received bytes among them.
            if (!SetCommMask(m_port.get(), winline::watchedEvents() & ~winline::modemLineEvents()))
                return GetLastError();
            armWait();
        }
        if (!m_waiting)
            return m_armError;
        m_notifier->setEnabled(true);
        m_queueCheck.start();
        return ERROR_SUCCESS;
    }

    // As the driver holds it now.
    Frame frame() const override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!m_port.valid() || !GetCommState(m_port.get(), &dcb))
            return m_asked;
        return frameOf(dcb);
    }

    // Bytes written that have not gone out on the line yet.
    DWORD outputQueued() const {
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(m_port.get(), &errors, &status) ? status.cbOutQue : 0;
    }

    qint64 bytesAvailable() const override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!m_port.valid() || !ClearCommError(m_port.get(), &errors, &status))
            return 0;
        winline::countErrors(errors, m_errors);
        return status.cbInQue;
    }

    QByteArray read(int count) override {
        if (!m_port.valid())
            throw EComPort(readErrorText(ERROR_INVALID_HANDLE).toStdString());
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(m_port.get(), &errors, &status))
            throw EComPort(readErrorText(GetLastError()).toStdString());
        winline::countErrors(errors, m_errors);
        const DWORD wanted = std::min<DWORD>(DWORD(std::max(count, 0)), status.cbInQue);
        if (wanted == 0)
            return {};
        QByteArray bytes(qsizetype(wanted), Qt::Uninitialized);
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_readEvent.get();
        if (!ReadFile(m_port.get(), bytes.data(), wanted, nullptr, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                throw EComPort(readErrorText(error).toStdString());
        }
        // The bytes are in the queue already, so the read ends at once; the bound only keeps a
        // driver that does not from holding the window.
        DWORD got = 0;
        DWORD error = 0;
        if (!finish(m_port.get(), overlapped, kReadGuardMs, got, error))
            throw EComPort(readErrorText(error).toStdString());
        bytes.resize(qsizetype(got));
        return bytes;
    }

    int write(const QByteArray &bytes, int timeoutMs) override {
        if (!m_port.valid())
            throw EComPort(writeErrorText(ERROR_INVALID_HANDLE).toStdString());
        // A stalled line is not waited for again until it takes bytes: each write gives it
        // what it takes at once.
        const bool mayWait = !m_stalled;
        if (m_stalled && GetTickCount64() - m_stalledTriedAt < kStalledRetryMs)
            return 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_writeEvent.get();
        const DWORD size = DWORD(bytes.size());
        if (!WriteFile(m_port.get(), bytes.constData(), size, nullptr, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                throw EComPort(writeErrorText(error).toStdString());
        }
        // The driver ends the write at the same time-out (COMMTIMEOUTS); the own bound holds
        // for a driver that does not, and a line that takes nothing (held by flow control)
        // ends the wait sooner. The output queue draining counts as taking bytes.
        const ULONGLONG start = GetTickCount64();
        ULONGLONG lastProgress = start;
        DWORD queued = outputQueued();
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (const DWORD left = outputQueued(); left < queued) {
                lastProgress = now;
                queued = left;
            }
            const LONGLONG wait =
                mayWait && !lineWaitsEnded()
                    ? std::min<LONGLONG>(LONGLONG(start + ULONGLONG(std::max(timeoutMs, 0))) -
                                             LONGLONG(now),
                                         LONGLONG(lastProgress + kStallMs) - LONGLONG(now))
                    : LONGLONG(kStalledGraceMs) - LONGLONG(now - start);
            if (wait <= 0 ||
                WaitForSingleObject(overlapped.hEvent, DWORD(std::min<LONGLONG>(wait, 100))) ==
                    WAIT_OBJECT_0)
                break;
        }
        DWORD written = 0;
        DWORD error = 0;
        if (!finish(m_port.get(), overlapped, 0, written, error))
            throw EComPort(writeErrorText(error).toStdString());
        // What was not sent by the time-out is dropped here, never sent later (after an XON).
        if (written < size)
            PurgeComm(m_port.get(), PURGE_TXABORT | PURGE_TXCLEAR);
        m_stalled = written < size && (mayWait || written == 0);
        m_stalledTriedAt = GetTickCount64();
        return int(written);
    }

    void close() override {
        if (!m_port.valid())
            return;
        // A device that went away refuses everything; it is closed all the same, or the port
        // could never be let go.
        if (!PurgeComm(m_port.get(), kAllPurges) && !m_gone)
            throw EComPort(purgeErrorText(GetLastError()).toStdString());
        stopWatching();
        putBack();
        m_port.reset();
    }

    // Modem lines, break and line errors: modemlines_win.cpp.
    std::optional<ModemStatus> modemStatus() const override {
        if (!m_port.valid())
            return std::nullopt;
        return winline::modemStatus(m_port.get());
    }
    bool setDTR(bool on) override {
        return m_port.valid() && winline::setOutput(m_port.get(), on ? SETDTR : CLRDTR);
    }
    bool setRTS(bool on) override {
        return m_port.valid() && winline::setOutput(m_port.get(), on ? SETRTS : CLRRTS);
    }
    bool sendBreak() override {
        if (!m_port.valid() || !winline::startBreak(m_port.get()))
            return false;
        QTimer::singleShot(winline::kBreakMs, this, [this] {
            if (m_port.valid())
                winline::endBreak(m_port.get());
        });
        return true;
    }
    LineErrors lineErrors() const override {
        bytesAvailable(); // takes in what the driver reported since the last look
        return m_errors;
    }

private:
    bool armWait() {
        ResetEvent(m_waitEvent.get());
        m_waitOverlapped = OVERLAPPED{};
        m_waitOverlapped.hEvent = m_waitEvent.get();
        m_happened = 0;
        if (WaitCommEvent(m_port.get(), &m_happened, &m_waitOverlapped)) {
            // Done at once: handled on the next turn of the event loop like any other.
            m_waiting = true;
            SetEvent(m_waitEvent.get());
            return true;
        }
        m_armError = GetLastError();
        m_waiting = m_armError == ERROR_IO_PENDING;
        return m_waiting;
    }

    void portEvent() {
        if (!m_waiting || !m_port.valid())
            return;
        DWORD ignored = 0;
        const BOOL ended = GetOverlappedResult(m_port.get(), &m_waitOverlapped, &ignored, FALSE);
        const DWORD error = ended ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return;
        m_waiting = false;
        // Until the next wait, the notifier must not see the event again.
        ResetEvent(m_waitEvent.get());
        if (!ended) {
            if (error != ERROR_OPERATION_ABORTED) {
                deviceGone(error);
                return;
            }
            // Ended without an event, which proves nothing about the device: it is asked
            // below. Some ports end every wait at once (Wine on a pseudo-terminal, for want of
            // modem lines); on those the next wait comes a while later, or they would keep the
            // program busy, and at once while bytes come.
            const qint64 waiting = queued();
            if (waiting < 0)
                return;
            m_rearm.start(waiting > 0 ? 0 : kIdleRearmMs);
            if (waiting > 0)
                emit readyRead();
            return;
        }
        rearm();
    }

    // Armed again before the queue is looked at: bytes that come from here on wake the next
    // wait, those already there are seen now.
    void rearm() {
        if (m_gone || m_waiting || !m_port.valid())
            return;
        if (!armWait()) {
            deviceGone(m_armError);
            return;
        }
        if (queued() > 0)
            emit readyRead();
    }

    // Bytes in the input queue; -1 when the device is gone.
    qint64 queued() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(m_port.get(), &errors, &status)) {
            deviceGone(GetLastError());
            return -1;
        }
        winline::countErrors(errors, m_errors);
        return status.cbInQue;
    }

    void deviceGone(DWORD code) {
        if (m_gone)
            return;
        m_gone = true;
        m_rearm.stop();
        m_queueCheck.stop();
        m_notifier->setEnabled(false);
        emit lost(int(code));
    }

    void putBack() {
        if (m_gone || !m_port.valid())
            return;
        if (m_hasFound)
            SetCommState(m_port.get(), &m_found);
        if (m_hasFoundTimeouts)
            SetCommTimeouts(m_port.get(), &m_foundTimeouts);
        m_hasFound = m_hasFoundTimeouts = false;
    }

    void stopWatching() {
        m_rearm.stop();
        m_queueCheck.stop();
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (!m_waiting || !m_port.valid())
            return;
        // An empty mask ends the pending wait; the overlapped block must outlive it.
        SetCommMask(m_port.get(), 0);
        CancelIoEx(m_port.get(), &m_waitOverlapped);
        DWORD ignored = 0;
        GetOverlappedResult(m_port.get(), &m_waitOverlapped, &ignored, TRUE);
        m_waiting = false;
    }

    Handle m_port;
    Handle m_waitEvent;
    Handle m_readEvent;
    Handle m_writeEvent;
    // Declared after the event it watches, so that it goes first.
    std::unique_ptr<QWinEventNotifier> m_notifier;
    QTimer m_rearm; // the next wait after one that ended without an event
    QTimer m_queueCheck;
    SerialLine::Frame m_asked;
    OVERLAPPED m_waitOverlapped{};
    DWORD m_happened = 0;
    DWORD m_armError = ERROR_SUCCESS;
    bool m_waiting = false; // a WaitCommEvent is out, its overlapped block in use
    bool m_gone = false;
    ULONGLONG m_stalledTriedAt = 0; // when a write last tried the line
    DCB m_found{};
    COMMTIMEOUTS m_foundTimeouts{};
    bool m_hasFound = false;
    bool m_hasFoundTimeouts = false;
    mutable LineErrors m_errors; // counted at each ClearCommError, which clears the flags
};

// Puts back what an open changed when a later step fails.
class RestoreOnFailure {
public:
    explicit RestoreOnFailure(HANDLE port) : m_port(port) {}
    ~RestoreOnFailure() { restoreNow(); }
    RestoreOnFailure(const RestoreOnFailure &) = delete;
    RestoreOnFailure &operator=(const RestoreOnFailure &) = delete;

    void keepState(const DCB &state) {
        m_state = state;
        m_hasState = true;
    }
    void keepTimeouts() { m_hasTimeouts = GetCommTimeouts(m_port, &m_timeouts); }
    void dismiss() { m_hasState = m_hasTimeouts = false; }
    void restoreNow() {
        if (m_hasState)
            SetCommState(m_port, &m_state);
        if (m_hasTimeouts)
            SetCommTimeouts(m_port, &m_timeouts);
        dismiss();
    }

private:
    HANDLE m_port;
    DCB m_state{};
    COMMTIMEOUTS m_timeouts{};
    bool m_hasState = false;
    bool m_hasTimeouts = false;
};

} // namespace

namespace winline {

DCB deviceControlBlock(const LineSettings &settings, const DCB &current) {
    DCB dcb = current;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = DWORD(settings.lineRate());
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != LineSettings::prNone;
    // "Rts / Cts" holds the lines on and sends whatever CTS and DSR say.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl =
        settings.controlDTR == LineSettings::dtrEnable ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl =
        settings.controlRTS == LineSettings::rtsEnable ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    // Bytes count whatever DSR says; a cable without it must still receive.
    dcb.fDsrSensitivity = FALSE;
    // Asking the equipment to wait must not stop our own output (the echo would stall).
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = settings.xonXoffOut;
    dcb.fInX = settings.xonXoffIn;
    // Every byte is data, a zero byte and a byte with a parity error included; an error never
    // blocks the port until it is cleared.
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // XON when the queue has drained to a quarter, XOFF when a quarter is left for what the
    // equipment sends before it stops.
    const WORD quarter = WORD(std::clamp(settings.inputSize / 4, 1, 0xFFFF));
    dcb.XonLim = quarter;
    dcb.XoffLim = quarter;
    switch (settings.dataBits) {
    case LineSettings::dbFive:
        dcb.ByteSize = 5;
        break;
    case LineSettings::dbSix:
        dcb.ByteSize = 6;
        break;
    case LineSettings::dbSeven:
        dcb.ByteSize = 7;
        break;
    case LineSettings::dbEight:
        dcb.ByteSize = 8;
        break;
    }
    switch (settings.parity) {
    case LineSettings::prNone:
        dcb.Parity = NOPARITY;
        break;
    case LineSettings::prOdd:
        dcb.Parity = ODDPARITY;
        break;
    case LineSettings::prEven:
        dcb.Parity = EVENPARITY;
        break;
    case LineSettings::prMark:
        dcb.Parity = MARKPARITY;
        break;
    case LineSettings::prSpace:
        dcb.Parity = SPACEPARITY;
        break;
    }
    switch (settings.stopBits) {
    case LineSettings::sbOneStopBit:
        dcb.StopBits = ONESTOPBIT;
        break;
    case LineSettings::sbOne5StopBits:
        dcb.StopBits = ONE5STOPBITS;
        break;
    case LineSettings::sbTwoStopBits:
        dcb.StopBits = TWOSTOPBITS;
        break;
    }
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    return dcb;
}

COMMTIMEOUTS timeouts() {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 100;
    t.WriteTotalTimeoutConstant = 1000;
    return t;
}

DWORD watchedEvents() {
    return EV_RXCHAR | EV_TXEMPTY | EV_RXFLAG | EV_RING | EV_BREAK | EV_CTS | EV_DSR | EV_ERR |
           EV_RLSD | EV_RX80FULL;
}

DWORD modemLineEvents() {
    return EV_CTS | EV_DSR | EV_RING | EV_RLSD;
}

} // namespace winline

std::unique_ptr<SerialLine> openSerialLine(const LineSettings &settings) {
    const QString path = settings.devicePath();
    const qint32 rate = settings.lineRate();
    if (rate <= 0)
        failOpen(path, QStringLiteral("%1 baud is no line rate").arg(rate));

    // Sharing mode 0: a port another program holds fails here, as a missing one does.
    Handle port(CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                            GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.valid()) {
        const DWORD error = GetLastError();
        // A port another program holds is refused with ERROR_ACCESS_DENIED, not a matter of
        // rights: the window says it is in use rather than sending the operator after
        // permissions.
        failOpen(path, systemText(error),
                 error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                     ? EComPort::Cause::Held
                     : EComPort::Cause::Other);
    }
    // The port box is free text: a name can open a pipe, a disk or a file, which must see
    // nothing of ours.
    if (GetFileType(port.get()) != FILE_TYPE_CHAR)
        failOpen(path, QStringLiteral("not a serial port"));
    DCB current{};
    current.DCBlength = sizeof current;
    if (!GetCommState(port.get(), &current))
        failOpen(path, systemText(GetLastError()));

    // Queue sizes are advice: a driver may keep its own, and the port works all the same.
    SetupComm(port.get(), DWORD(settings.inputSize), DWORD(settings.outputSize));
    RestoreOnFailure restore(port.get());
    restore.keepState(current);
    DCB wanted = winline::deviceControlBlock(settings, current);
    if (!SetCommState(port.get(), &wanted)) {
        const QString why = systemText(GetLastError());
        failOpen(path, why, EComPort::Cause::SettingRefused,
                 refusedSetting(port.get(), current, wanted, settings));
    }
    // Some drivers take a rate they cannot run and keep the one they had.
    DCB held{};
    held.DCBlength = sizeof held;
    if (!GetCommState(port.get(), &held))
        failOpen(path, systemText(GetLastError()));
    if (held.BaudRate != wanted.BaudRate)
        failOpen(path, QStringLiteral("the port does not run at %1 baud").arg(rate),
                 EComPort::Cause::SettingRefused, failure::rateSetting(rate));
    restore.keepTimeouts();
    COMMTIMEOUTS foundTimeouts{};
    const bool hasTimeouts = GetCommTimeouts(port.get(), &foundTimeouts);
    COMMTIMEOUTS timeouts = winline::timeouts();
    if (!SetCommTimeouts(port.get(), &timeouts) ||
        !SetCommMask(port.get(), winline::watchedEvents()))
        failOpen(path, systemText(GetLastError()));

    Handle waitEvent = manualResetEvent();
    Handle readEvent = manualResetEvent();
    Handle writeEvent = manualResetEvent();
    if (!waitEvent.valid() || !readEvent.valid() || !writeEvent.valid())
        failOpen(path, systemText(GetLastError()));

    SerialLine::Frame asked;
    asked.dataBits = settings.dataBits;
    asked.parity = settings.parity;
    asked.stopBits = settings.stopBits;
    const HANDLE device = port.get();
    auto line = std::make_unique<WinLine>(std::move(port), std::move(waitEvent),
                                          std::move(readEvent), std::move(writeEvent), asked);
    if (const DWORD error = line->startWatching(); error != ERROR_SUCCESS) {
        // The settings go back before the line closes the device.
        SetCommMask(device, 0);
        restore.restoreNow();
        line.reset();
        failOpen(path, systemText(error));
    }
    restore.dismiss();
    line->keepFound(current, hasTimeouts ? &foundTimeouts : nullptr);
    return line;
}

QString lostLineText(int code) {
    return readErrorText(code);
}

void prepareEndOfLineWaits() {}

void endLineWaits() {
    waitsEnded.store(true);
}
