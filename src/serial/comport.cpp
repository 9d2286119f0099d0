/*
 * Runs one serial connection at a time over a line object that does the device work. Opening makes
 * the line and connects its signals; received bytes then reach onRxChar through deliverReceived,
 * one event at a time, and the handler fetches them with readStr. Handlers may close or reopen the
 * port while they run, so the code checks its state again after calling them. A lost device stays
 * as a dead line, refusing reads and writes, until close() is called.
 */
#include "serial/comport.h"

#include "serial/serialline.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
constexpr int kNotOpenCode = 6; // the system's "invalid handle"

// The connection line of the traffic monitor: "COM3 (/dev/ttyS2), 9600 baud, 8N1".
QString describe(const TComPort::Settings &s) {
    const QString path = s.devicePath();
    QString text = path == s.port ? path : s.port + QStringLiteral(" (") + path + u')';
    // The enum values serve as numbers: a dataBits value of 3 prints 8, and a parity value of 0
    // picks N.
    text += QStringLiteral(", %1 baud, %2%3%4")
                .arg(s.lineRate())
                .arg(5 + int(s.dataBits))
                .arg(QChar(u"NOEMS"[int(s.parity)]))
                .arg(s.stopBits == TComPort::sbOneStopBit     ? QStringLiteral("1")
                     : s.stopBits == TComPort::sbOne5StopBits ? QStringLiteral("1,5")
                                                              : QStringLiteral("2"));
    if (s.xonXoffOut || s.xonXoffIn)
        text += QStringLiteral(", Xon/Xoff");
    if (s.controlDTR == TComPort::dtrEnable)
        text += QStringLiteral(", DTR ligado");
    if (s.controlRTS == TComPort::rtsEnable)
        text += QStringLiteral(", RTS ligado");
    return text;
}

QString what(const EError &error) {
    return QString::fromStdString(error.what());
}
} // namespace

TComPort::TComPort(QObject *parent) : QObject(parent), openLine(openSerialLine) {}

TComPort::~TComPort() {
    try {
        close();
    } catch (const EError &) {
        // The port goes with the program all the same: the system closes what is left.
    }
}

// Still true after the device is lost, until close() has let the line go.
bool TComPort::connected() const {
    return m_line != nullptr;
}

void TComPort::open() {
    start(true);
}

bool TComPort::tryOpen() {
    try {
        start(false);
    } catch (const EError &) {
        return false;
    }
    return true;
}

// If closing the old connection throws, nothing new is opened. m_line is set only once openLine
// has succeeded, so a failed open leaves the port closed.
void TComPort::start(bool tellFailure) {
    if (connected())
        close();
    std::unique_ptr<SerialLine> line;
    try {
        line = openLine(m_settings);
    } catch (const EError &error) {
        if (tellFailure)
            m_tap.failure(traffic::openFailedText(m_settings.port, what(error)));
        throw;
    }
    // The line is the port's child so that it goes with it.
    line->setParent(this);
    // Having two owners is sound: the unique_ptr is destroyed before the QObject base deletes its
    // children, and a deleted child leaves its parent's list.
    m_line = std::move(line);
    m_eventsOn = true;
    m_inEvent = false;
    m_lost = false;
    m_reported = false;
    m_tap.connected(describe(m_settings));
    connect(m_line.get(), &SerialLine::readyRead, this, &TComPort::deliverReceived);
    connect(m_line.get(), &SerialLine::lost, this, &TComPort::deviceLost);
    m_dtr = m_settings.controlDTR == dtrEnable;
    m_rts = m_settings.controlRTS == rtsEnable;
    startLineWatch();
    // Bytes that came in before the signals were connected were announced to nobody, so they are
    // asked for here. Delivery is queued, so open() returns before onRxChar runs.
    if (m_line->bytesAvailable() > 0)
        scheduleDelivery();
}

void TComPort::close() {
    if (!m_line)
        return;
    m_eventsOn = false;
    m_line->disconnect(this);
    stopLineWatch();
    try {
        m_line->close();
    } catch (const EError &error) {
        m_tap.failure(traffic::closeFailedText(what(error)));
        // Still open: events come again, as before the attempt.
        if (!m_lost) {
            m_eventsOn = true;
            startLineWatch();
            connect(m_line.get(), &SerialLine::readyRead, this, &TComPort::deliverReceived);
            connect(m_line.get(), &SerialLine::lost, this, &TComPort::deviceLost);
        }
        throw;
    }
    // Not deleted here: close() may run inside the line's own notification.
    m_line.release()->deleteLater();
    m_lost = false;
    m_tap.disconnected();
    // By now m_line is null and the flags are reset, so a listener sees a closed port.
    emit closed();
}

void TComPort::deviceLost(int code) {
    if (!m_line || m_lost)
        return;
    m_lost = true;
    m_lostCode = code;
    m_eventsOn = false;
    m_line->disconnect(this);
    stopLineWatch();
    const QString why = lostLineText(code);
    m_tap.failure(traffic::deviceLostText(why));
    reportOnce(
        EComPort(why.toStdString(), EComPort::Cause::DeviceLost, m_settings.port.toStdString()));
    // The error handler just called may have closed or reopened the port; then there is no lost
    // line left to tell of.
    if (m_line && m_lost && onDeviceLost)
        onDeviceLost();
}

void TComPort::reportOnce(const EError &error) {
    if (m_reported)
        return;
    // Set before the call, so that an error raised while the handler runs is not reported as well.
    m_reported = true;
    if (onEventError)
        onEventError(error);
}

int TComPort::writeStr(const QByteArray &bytes) {
    if (m_lost || !m_line) {
        const QString error = writeErrorText(m_lost ? m_lostCode : kNotOpenCode);
        m_tap.failure(traffic::writeFailedText(m_source, bytes.size(), error));
        throw EComPort(error.toStdString());
    }
    // An empty write is logged but does not touch the line.
    if (bytes.isEmpty()) {
        m_tap.sent(bytes, m_source);
        return 0;
    }
    int written = 0;
    // Kept from before the write, so that only a change is told: entering a stall logs it and
    // calls onStalled, leaving one adds a note, and a stall that goes on does neither.
    const bool wasStalled = m_line->stalled();
    QElapsedTimer waited;
    waited.start();
    try {
        // Ten bytes get at most 1000 + 100 * 10 = 2000 ms.
        written = m_line->write(bytes, 1000 + 100 * int(bytes.size()));
    } catch (const EError &error) {
        m_tap.failure(traffic::writeFailedText(m_source, bytes.size(), what(error)));
        throw;
    }
    if (written >= bytes.size()) {
        m_tap.sent(bytes, m_source);
    } else {
        m_tap.sent(bytes.first(qMax(0, written)), m_source);
        m_tap.failure(traffic::writeIncompleteText(m_source, written, bytes.size()));
    }
    if (!wasStalled && m_line->stalled()) {
        const qint64 ms = waited.elapsed();
        m_tap.failure(traffic::stalledText(m_source, ms));
        if (onStalled)
            onStalled(ms);
    } else if (wasStalled && !m_line->stalled()) {
        m_tap.note(traffic::resumedText());
    }
    return written;
}

bool TComPort::stalled() const {
    return m_line && m_line->stalled();
}

QByteArray TComPort::readStr(int count) {
    if (m_lost || !m_line) {
        const QString error = m_lost ? lostLineText(m_lostCode) : readErrorText(kNotOpenCode);
        m_tap.failure(traffic::readFailedText(error));
        throw EComPort(error.toStdString());
    }
    if (count <= 0)
        return {};
    QByteArray bytes;
    try {
        bytes = m_line->read(count);
    } catch (const EError &error) {
        m_tap.failure(traffic::readFailedText(what(error)));
        throw;
    }
    // A read that brings nothing leaves no trace in the log and wakes no listener.
    if (!bytes.isEmpty()) {
        m_tap.received(bytes);
        emit received(bytes);
    }
    return bytes;
}

// Requests made before the timer fires fold into one delivery. The flag is cleared before
// delivering, so that deliverReceived can queue the next one.
void TComPort::scheduleDelivery() {
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_deliveryQueued = false;
        deliverReceived();
    });
}

void TComPort::deliverReceived() {
    if (!m_eventsOn || !m_line)
        return;
    // A notification during a handler (a nested event loop) waits: what it brought is
    // delivered once the handler has returned, below.
    if (m_inEvent)
        return;
    const qint64 available = m_line->bytesAvailable();
    if (available <= 0)
        return;
    // Kept only to compare: if the handler closed or reopened the port, m_line differs and the
    // check for further bytes is skipped.
    const SerialLine *line = m_line.get();
    m_inEvent = true;
    try {
        if (onRxChar)
            onRxChar(int(qMin<qint64>(available, INT_MAX)));
    } catch (const EError &error) {
        // The error stops receive events until the next open. It also uses up the connection's one
        // report, so a device lost later reaches onDeviceLost but not onEventError.
        m_inEvent = false;
        m_eventsOn = false;
        reportOnce(error);
        return;
    }
    m_inEvent = false;
    // Bytes taken in while the handler ran get an event of their own.
    if (m_line.get() == line && m_eventsOn && m_line->bytesAvailable() > 0)
        scheduleDelivery();
}
