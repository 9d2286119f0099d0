#pragma once
// The serial port the window drives: settings stored while closed and applied at open, a
// blocking string write, a non-blocking string read and a receive event on the UI thread.
// The device work is the line's (serialline.h), one per OS.
#include "core/errors.h"
#include "core/modemlines.h"
#include "serial/linesettings.h"
#include "serial/traffictap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;
class SerialLine;

class TComPort : public QObject {
    Q_OBJECT
public:
    // The line's settings under the names the window has always used.
    using Settings = LineSettings;
    using TBaudRate = LineSettings::TBaudRate;
    using TDataBits = LineSettings::TDataBits;
    using TParityBits = LineSettings::TParityBits;
    using TStopBits = LineSettings::TStopBits;
    using TDTRFlowControl = LineSettings::TDTRFlowControl;
    using TRTSFlowControl = LineSettings::TRTSFlowControl;
    using enum LineSettings::TBaudRate;
    using enum LineSettings::TDataBits;
    using enum LineSettings::TParityBits;
    using enum LineSettings::TStopBits;
    using enum LineSettings::TDTRFlowControl;
    using enum LineSettings::TRTSFlowControl;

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
    // Opens as open() does, for a poll that waits for a device: a failure is no news, so it
    // returns false and leaves no line in the traffic log.
    bool tryOpen();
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

    // Modem lines, break and line errors (comport_lines.cpp). A device without modem lines
    // (a pseudo-terminal) has no status and its outputs set nothing; that is no failure. What
    // changes is a note of the traffic, with its time: inputs and error counts are looked at
    // every kLinePollMs while the port is open.
    static constexpr int kLinePollMs = 50;
    // The inputs as the device has them now; none while closed or without modem lines.
    std::optional<ModemStatus> modemStatus() const;
    bool hasModemLines() const { return modemStatus().has_value(); }
    // The outputs as last set: at open from the settings, then by setDTR and setRTS.
    bool dtr() const { return m_dtr; }
    bool rts() const { return m_rts; }
    // Set an output; false when the device has no such line. Raise EComPort (code 6) while
    // closed.
    bool setDTR(bool on);
    bool setRTS(bool on);
    // Holds the line at space for a moment, without waiting for it; false when the device
    // cannot. Raises EComPort (code 6) while closed.
    bool sendBreak();
    // Line errors since open.
    LineErrors lineErrors() const;
    // Looks at the inputs and the error counts now, notes what changed and tells
    // onModemChange and onLineErrors; the poll does the same.
    void checkLines();
    std::function<void(const ModemStatus &status)> onModemChange;
    std::function<void(const LineErrors &errors)> onLineErrors;

    // Everything that went on the line and every failure, for the traffic monitor.
    const traffic::Log &traffic() const { return m_tap.log(); }
    // A line of the owner's in the traffic log (the connection waiting for its device).
    void note(const QString &text) { m_tap.note(text); }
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

signals:
    // The inputs changed (after onModemChange), the outputs were set, or a break was sent.
    void modemLinesChanged();
    // Every byte read off the line, whoever reads it (onRxChar's handler), in order: any
    // number of listeners follow the line this way beside the one receive event. Emitted
    // inside readStr: a listener that wants to write queues that for later.
    void received(const QByteArray &bytes);
    // The connection ended (closed by its owner, after a device lost too).
    void closed();

private:
    void start(bool tellFailure);
    void deliverReceived();
    void scheduleDelivery();
    void deviceLost(int code);
    void reportOnce(const EError &error);
    void startLineWatch();
    void stopLineWatch();
    bool setOutput(const char *name, bool on, bool &state);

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
    QTimer *m_linePoll = nullptr;
    std::optional<ModemStatus> m_lastStatus;
    LineErrors m_lastErrors;
    bool m_dtr = false;
    bool m_rts = false;
};
