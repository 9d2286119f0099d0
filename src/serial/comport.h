#pragma once
// The serial port the window drives: settings stored while closed and applied at open, a
// blocking string write, a non-blocking string read and a receive event on the UI thread.
// The device work is the line's (serialline.h), one per OS.
#include "core/errors.h"
#include "serial/traffictap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class SerialLine;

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
        int inputSize = 4096;  // the driver's input queue
        int outputSize = 2048; // the driver's output queue, where the system takes a size

        // The device path that the port name opens on this system.
        QString devicePath() const;
        // The line rate asked for: the named rate, or the custom one.
        qint32 lineRate() const;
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
    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &settings() const { return m_settings; }

    QString devicePath() const { return m_settings.devicePath(); }
    qint32 lineRate() const { return m_settings.lineRate(); }

    // Opens the device exclusively with every setting; on failure raises EComPort and the
    // port stays closed.
    void open();
    // Stops event delivery, discards the output still queued and closes the device; nothing
    // when already closed. When the system refuses to discard, raises EComPort and the port
    // stays open.
    void close();
    bool connected() const;

    // Writes all bytes, blocking until the system has taken them or the time-out of
    // 1000 ms + 100 ms per byte has passed; returns the count written. A line that takes
    // nothing ends the wait sooner and is stalled: later writes return at once with what it
    // takes now, until it takes bytes again (see SerialLine::write). Raises EComPort
    // "WriteFile function failed (win error code: N)", N 6 when the port is not open.
    int writeStr(const QByteArray &bytes);
    // The line took nothing when last written to, and nothing since.
    bool stalled() const;
    // Returns at once with at most count bytes already received.
    QByteArray readStr(int count);

    // The open line, for inspecting what was asked of the device; null while closed.
    const SerialLine *line() const { return m_line.get(); }
    // Opens the line; tests put a stand-in here. Default: the system's line.
    std::function<std::unique_ptr<SerialLine>(const Settings &)> openLine;

    // Receive event: runs on the UI thread, one at a time, with a count of at least 1,
    // never inside writeStr. When it throws, events stop until the port is opened again and
    // onEventError receives the error. A device gone reaches onEventError once too.
    std::function<void(int count)> onRxChar;
    std::function<void(const EError &error)> onEventError;
    // The device went away: runs once per connection, after its report (or after the
    // report of a handler's error that came first), so that the owner can close the port.
    std::function<void()> onDeviceLost;
    // The line stopped taking bytes: runs once per stall, inside the write that found it,
    // with how long that write waited. It must not wait for the operator.
    std::function<void(qint64 waitedMs)> onStalled;

    // Everything that went on the line and every failure, for the traffic monitor.
    const traffic::Log &traffic() const { return m_tap.log(); }
    // Names the source of the writes made while it lives ("Limpa Display", "eco"); the name
    // before it comes back when it goes.
    class Source {
    public:
        Source(TComPort &port, const QString &name)
            : m_port(port), m_previous(std::exchange(port.m_source, name)) {}
        ~Source() { m_port.m_source = std::move(m_previous); }
        Source(const Source &) = delete;
        Source &operator=(const Source &) = delete;

    private:
        TComPort &m_port;
        QString m_previous;
    };

private:
    void deliverReceived();
    void scheduleDelivery();
    void deviceLost(int code);
    void reportOnce(const EError &error);

    Settings m_settings;
    std::unique_ptr<SerialLine> m_line;
    bool m_eventsOn = false;
    bool m_inEvent = false;
    bool m_deliveryQueued = false;
    bool m_lost = false; // the device went away while open (adapter pulled out)
    int m_lostCode = 0;
    bool m_reported = false; // one event error per connection
    TrafficTap m_tap;
    QString m_source;
};

// The texts of failed writes, reads and purges, with the system's error code.
QString writeErrorText(int code);
QString readErrorText(int code);
QString purgeErrorText(int code);
