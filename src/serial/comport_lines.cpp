// The modem lines, break and line errors of TComPort: the line does the device work, the port
// notes each change in the traffic with its time.
#include "serial/comport.h"

#include "serial/serialline.h"

#include <QTimer>

namespace {
constexpr int kNotOpenCode = 6; // the system's "invalid handle"

[[noreturn]] void notOpen() {
    throw EComPort(writeErrorText(kNotOpenCode).toStdString());
}
} // namespace

std::optional<ModemStatus> TComPort::modemStatus() const {
    if (!m_line || m_lost)
        return std::nullopt;
    return m_line->modemStatus();
}

LineErrors TComPort::lineErrors() const {
    if (!m_line || m_lost)
        return {};
    return m_line->lineErrors();
}

bool TComPort::setDTR(bool on) {
    return setOutput("DTR", on, m_dtr);
}

bool TComPort::setRTS(bool on) {
    return setOutput("RTS", on, m_rts);
}

bool TComPort::setOutput(const char *name, bool on, bool &state) {
    if (!m_line || m_lost)
        notOpen();
    const bool taken = name[0] == 'D' ? m_line->setDTR(on) : m_line->setRTS(on);
    if (!taken)
        return false;
    state = on;
    m_tap.note(modemlines::outputText(QLatin1String(name), on));
    emit modemLinesChanged();
    // A loopback plug answers at once: what the output changed is seen with it.
    checkLines();
    return true;
}

bool TComPort::sendBreak() {
    if (!m_line || m_lost)
        notOpen();
    if (!m_line->sendBreak())
        return false;
    m_tap.note(modemlines::breakSentText());
    emit modemLinesChanged();
    return true;
}

void TComPort::checkLines() {
    if (!m_line || m_lost)
        return;
    const std::optional<ModemStatus> status = m_line->modemStatus();
    const LineErrors errors = m_line->lineErrors();
    const bool statusChanged = status != m_lastStatus;
    if (statusChanged) {
        if (status && m_lastStatus) {
            for (const QString &text : modemlines::changeTexts(*m_lastStatus, *status))
                m_tap.note(text);
        } else if (status) {
            // Lines that came (a port that only reports them after a while).
            for (const QString &text : modemlines::changeTexts(ModemStatus{}, *status))
                m_tap.note(text);
        }
        m_lastStatus = status;
    }
    const QStringList errorTexts = modemlines::errorTexts(m_lastErrors, errors);
    for (const QString &text : errorTexts)
        m_tap.note(text);
    const bool errorsGrew = !errorTexts.isEmpty();
    m_lastErrors = errors;
    // The handlers may close the port: nothing of it is used after them.
    if (statusChanged && status && onModemChange)
        onModemChange(*status);
    if (errorsGrew && onLineErrors)
        onLineErrors(errors);
    if (statusChanged)
        emit modemLinesChanged();
}

void TComPort::startLineWatch() {
    if (!m_line)
        return;
    m_lastStatus = m_line->modemStatus();
    m_lastErrors = m_line->lineErrors();
    if (!m_linePoll) {
        m_linePoll = new QTimer(this);
        m_linePoll->setInterval(kLinePollMs);
        connect(m_linePoll, &QTimer::timeout, this, &TComPort::checkLines);
    }
    m_linePoll->start();
}

void TComPort::stopLineWatch() {
    if (m_linePoll)
        m_linePoll->stop();
}
