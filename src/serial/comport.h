#pragma once
// The serial port the window drives: settings stored while closed and applied at open, a
// blocking string write, a non-blocking string read and a receive event on the UI thread.
#include "core/errors.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QSerialPort;

class TComPort : public QObject {
    Q_OBJECT
public:
    enum TBaudRate { brCustom, br1200, br2400, br4800, br9600, br38400, br57600, br115200 };
    enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
    enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
    enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
    enum TDTRFlowControl { dtrDisable, dtrEnable };
    enum TRTSFlowControl { rtsDisable, rtsEnable };

    // Everything the next open applies. The defaults are the window's design values.
    struct Settings {
        QString port = QStringLiteral("COM1");
        TBaudRate baudRate = br9600;
        qint32 customBaudRate = 9600;
        TDataBits dataBits = dbEight;
        TParityBits parity = prNone;
        TStopBits stopBits = sbOneStopBit;
        TDTRFlowControl controlDTR = dtrDisable;
        TRTSFlowControl controlRTS = rtsDisable;
        bool xonXoffOut = false;
        bool xonXoffIn = false;
        int inputSize = 4096; // what is read ahead of the handler; the rest waits in the system
    };

    explicit TComPort(QObject *parent = nullptr);
    ~TComPort() override;

    void setPort(const QString &name) { m_settings.port = name; }
    void setBaudRate(TBaudRate rate) { m_settings.baudRate = rate; }
    void setCustomBaudRate(qint32 rate) { m_settings.customBaudRate = rate; }
    void setDataBits(TDataBits bits) { m_settings.dataBits = bits; }
    void setParity(TParityBits parity) { m_settings.parity = parity; }
    void setStopBits(TStopBits bits) { m_settings.stopBits = bits; }
    void setControlDTR(TDTRFlowControl dtr) { m_settings.controlDTR = dtr; }
    void setControlRTS(TRTSFlowControl rts) { m_settings.controlRTS = rts; }
    void setXonXoffOut(bool on) { m_settings.xonXoffOut = on; }
    void setXonXoffIn(bool on) { m_settings.xonXoffIn = on; }
    const Settings &settings() const { return m_settings; }

    // The device path that the port name opens on this system.
    QString devicePath() const;
    // The line rate the settings ask for.
    qint32 lineRate() const;

    // Opens the device exclusively with every setting; on failure raises EComPort and the
    // port stays closed.
    void open();
    // Stops event delivery and closes the device; nothing when already closed.
    void close();
    bool connected() const;

    // Writes all bytes, blocking until the system has taken them or the time-out of
    // 1000 ms + 100 ms per byte has passed; returns the count written. Raises EComPort
    // "WriteFile function failed (win error code: N)", N 6 when the port is not open.
    int writeStr(const QByteArray &bytes);
    // Returns at once with at most count bytes already received.
    QByteArray readStr(int count);

    // The open device, for inspecting what was asked of it; null while closed.
    const QSerialPort *device() const { return m_device; }

    // Receive event: runs on the UI thread, one at a time, with a count of at least 1,
    // never inside writeStr. When it throws, events stop until the port is opened again and
    // onEventError receives the error.
    std::function<void(int count)> onRxChar;
    std::function<void(const EError &error)> onEventError;

private:
    void deliverReceived();
    void scheduleDelivery();
    void deviceLost();
    void reportOnce(const EError &error);

    Settings m_settings;
    QSerialPort *m_device = nullptr;
    bool m_eventsOn = false;
    bool m_inEvent = false;
    bool m_deliveryQueued = false;
    bool m_lost = false;     // the device went away while open (adapter pulled out)
    bool m_reported = false; // one event error per connection
};

// The text of a failed write, with the system's error code.
QString writeErrorText(int code);

// System side of the port, one file per OS.
namespace comport_os {
// Raises EComPort unless the path names a terminal device that may be opened.
void checkDevice(const QString &path);
// Takes the port for this program alone and applies what Qt SerialPort has no setter for;
// raises EComPort when the device refuses. Closing the device releases it.
void afterOpen(QSerialPort &device, const TComPort::Settings &settings);
// Blocking write with the time-out; returns the count written or raises EComPort.
int writeAll(QSerialPort &device, const QByteArray &bytes, int timeoutMs);
} // namespace comport_os
