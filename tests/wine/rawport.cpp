/*
 * Drives a COM port through blocking Win32 calls: the constructor opens it and sets the time-outs
 * that the later reads and writes depend on, and the object owns the handle until close().
 */
#include "wine/rawport.h"

#include <QElapsedTimer>

RawPort::RawPort(const QString &port) {
    const std::wstring path = (QStringLiteral("\\\\.\\") + port).toStdWString();
    m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (!isOpen())
        return;
    COMMTIMEOUTS timeouts{};
    // With the other read time-outs at zero, ReadFile returns at once with what is queued, even if
    // that is nothing.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 2000;
    SetCommTimeouts(m_handle, &timeouts);
}

void RawPort::close() {
    if (isOpen())
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

bool RawPort::configure(const std::function<void(DCB &)> &change) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_handle, &dcb))
        return false;
    change(dcb);
    return SetCommState(m_handle, &dcb);
}

qint64 RawPort::write(const QByteArray &bytes) {
    DWORD written = 0;
    if (!WriteFile(m_handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr))
        return -1;
    return written;
}

QByteArray RawPort::readExactly(int count, int maxWaitMs) {
    QByteArray in;
    QElapsedTimer clock;
    clock.start();
    while (in.size() < count && clock.elapsed() < maxWaitMs) {
        char buffer[256];
        DWORD got = 0;
        // Never asks for more than is missing: for 300 bytes, at most 256, then 44 once those have
        // come.
        if (!ReadFile(m_handle, buffer, DWORD(qMin<qsizetype>(sizeof buffer, count - in.size())),
                      &got, nullptr))
            break;
        in.append(buffer, got);
        // Reads do not wait, so without this pause an idle line would keep the loop spinning.
        if (got == 0)
            Sleep(2);
    }
    return in;
}
