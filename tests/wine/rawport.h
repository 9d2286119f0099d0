#pragma once
// A COM port as a plain Win32 program opens it, for Windows tests: no sharing, raw bytes,
// reads that return at once, writes that give up after 2 s.
#include <QByteArray>
#include <QString>

#include <functional>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

class RawPort {
public:
    // port is the COM port's name ("COM5"); isOpen() says whether it opened.
    explicit RawPort(const QString &port);
    ~RawPort() { close(); }
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    void close();
    // Changes the line's settings from those in force; false when Windows refuses them.
    bool configure(const std::function<void(DCB &)> &change);
    // The bytes written, -1 on a failure.
    qint64 write(const QByteArray &bytes);
    // Reads until exactly count bytes have come or maxWaitMs has passed.
    QByteArray readExactly(int count, int maxWaitMs);

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
