/*
 * Pulls one value out of received bytes, judges it and words the result. A measurement starts in
 * blank() as a copy of what the action expects; find() then adds the value and the verdict, while
 * missing() adds nothing, which text() words as no answer. serialRefusal() uses no measurement,
 * only the script's pattern.
 */
#include "core/measure.h"

#include "core/cp1252.h"

#include <QLocale>
#include <QRegularExpression>

namespace measure {

namespace {

QString limitText(double value) {
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 reads 0.3.
    return QString::number(value, 'g', 12);
}

QString expectation(const guided::Measurement &m, bool passed) {
    if (!m.limits)
        return QStringLiteral("esperado ") + m.expected;
    return QStringLiteral("%1limites %2 a %3")
        .arg(passed ? QString() : QStringLiteral("fora dos "), limitText(m.low), limitText(m.high));
}

guided::Measurement blank(const guided::Action &action) {
    guided::Measurement m;
    m.label = action.label;
    m.expected = action.expected;
    m.limits = action.limits;
    m.low = action.low;
    m.high = action.high;
    return m;
}

} // namespace

std::optional<double> number(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QString(trimmed).replace(u',', u'.').toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<Found> find(const guided::Action &action, const QByteArray &received,
                          qsizetype from) {
    const QRegularExpression pattern(action.pattern);
    // One byte, one character: offsets in the text are offsets in the bytes.
    const QString text = cp1252::decode(received);
    const QRegularExpressionMatch match = pattern.match(text, qMax<qsizetype>(0, from));
    if (!match.hasMatch())
        return std::nullopt;
    Found found{blank(action), match.capturedEnd(0)};
    guided::Measurement &m = found.measurement;
    m.value = match.captured(1);
    if (m.limits) {
        const std::optional<double> value = number(m.value);
        // Both limits are included: with 11.5 to 12.5, "12,5" passes. Text that is no number fails
        // before the value is read.
        m.passed = value && *value >= m.low && *value <= m.high;
    } else {
        // Compared as text, so "2.140" fails against "2.14".
        m.passed = m.value == m.expected;
    }
    return found;
}

guided::Measurement missing(const guided::Action &action) {
    return blank(action);
}

QString text(const guided::Measurement &m) {
    const QString value = m.value.isEmpty() && !m.passed ? QStringLiteral("sem resposta") : m.value;
    // With no value nothing is out of range, so the limits are worded as if passed. One arg() call
    // fills all three places, so a "%1" in the value stays as received.
    return QStringLiteral("%1: %2, %3")
        .arg(m.label, value, expectation(m, m.passed || m.value.isEmpty()));
}

QString serialRefusal(const guided::Script &script, const QString &serial) {
    if (script.serialPattern.isEmpty())
        return {};
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(script.serialPattern));
    if (pattern.match(serial).hasMatch())
        return {};
    return QStringLiteral("O número de série \"%1\" não segue o padrão do roteiro \"%2\": %3")
        .arg(serial, script.name, script.serialPattern);
}

} // namespace measure
