#pragma once
// The device work below TComPort, one source file per OS (serialline_linux.cpp,
// serialline_win.cpp), chosen by the build. TComPort keeps what the window relies on; a line
// only opens, reads, writes and closes one device.
#include "core/errors.h"
#include "core/failuretexts.h"
#include "core/modemlines.h"
#include "serial/linesettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class SerialLine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialLine() override = default;

    // The frame the device was asked for at open.
    struct Frame {
        LineSettings::TDataBits dataBits = LineSettings::dbEight;
        LineSettings::TParityBits parity = LineSettings::prNone;
        LineSettings::TStopBits stopBits = LineSettings::sbOneStopBit;
    };
    virtual Frame frame() const = 0;

    // Bytes waiting in the input queue now.
    virtual qint64 bytesAvailable() const = 0;
    // At most count bytes already received, at once; raises EComPort with readErrorText().
    virtual QByteArray read(int count) = 0;
    // Writes all bytes, blocking until the system has taken them or timeoutMs has passed;
    // returns the count written, the rest is dropped. The wait ends sooner when the line takes
    // no byte for kStallMs, and at once when the program is asked to end. A write whose bytes
    // are not all taken leaves the line stalled: the next writes take what the queue holds
    // room for now and never wait, until one of them makes progress. Raises EComPort with
    // writeErrorText().
    virtual int write(const QByteArray &bytes, int timeoutMs) = 0;
    // The last write ended with bytes the line did not take, and none was taken since.
    bool stalled() const { return m_stalled; }

    // How long a line may take no byte at all while bytes wait before the wait gives up: a
    // line that takes bytes, however slowly, keeps the whole bound, but one that takes nothing
    // (held by flow control, the far end not reading) never holds the window past this.
    static constexpr int kStallMs = 500;
    // Discards the output still queued and closes the device. When the system refuses to
    // discard, raises EComPort with purgeErrorText() and the device stays open.
    virtual void close() = 0;

    // Modem lines, break and line errors (modemlines_<os>.cpp). A device without modem lines
    // (a pseudo-terminal) says so: no status, and setting an output does nothing; that is no
    // failure. These defaults are such a device.
    // The inputs now; none when the device has no modem lines.
    virtual std::optional<ModemStatus> modemStatus() const { return std::nullopt; }
    // Sets an output; false when the device has no such line.
    virtual bool setDTR(bool on) {
        Q_UNUSED(on);
        return false;
    }
    virtual bool setRTS(bool on) {
        Q_UNUSED(on);
        return false;
    }
    // Starts a break (the line held at space for a quarter of a second) and returns at once;
    // false when the device cannot send one.
    virtual bool sendBreak() { return false; }
    // Line errors since open; none counted when the device keeps no counts.
    virtual LineErrors lineErrors() const { return {}; }

protected:
    bool m_stalled = false;

signals:
    // Bytes arrived.
    void readyRead();
    // The device went away (an adapter pulled out); code is the system's error code.
    void lost(int code);
};

// Opens the device the settings name, exclusively, with every setting; raises EComPort
// ("Unable to open ...") and leaves the device as it was when it cannot.
std::unique_ptr<SerialLine> openSerialLine(const LineSettings &settings);

// The system's own words for a device that went away with this code (SerialLine::lost): the
// system's text on Linux, the communications API's on Windows.
QString lostLineText(int code);

// The frame as the window names it when a port refuses it ("7 bits de dados com paridade par").
inline std::string frameSettingName(const LineSettings &settings) {
    static const char parities[] = {'N', 'O', 'E', 'M', 'S'};
    return failure::frameSetting(5 + int(settings.dataBits), parities[settings.parity]);
}

// The system asked the program to end: from then on no wait for a line holds it, so that the
// end comes at once whatever the line does. prepareEndOfLineWaits() runs first, outside any
// signal handler; endLineWaits() is safe in one.
void prepareEndOfLineWaits();
void endLineWaits();
