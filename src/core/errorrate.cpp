#include "core/errorrate.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace errorrate {

namespace {

// P(X <= k) for a Poisson count of mean lambda, summed in logs so that large k stay finite.
double poissonCdf(qint64 k, double lambda) {
    if (lambda <= 0)
        return 1.0;
    const double logLambda = std::log(lambda);
    double peak = -INFINITY;
    for (qint64 i = 0; i <= k; ++i)
        peak = std::max(peak, -lambda + double(i) * logLambda - std::lgamma(double(i) + 1));
    double sum = 0;
    for (qint64 i = 0; i <= k; ++i)
        sum += std::exp(-lambda + double(i) * logLambda - std::lgamma(double(i) + 1) - peak);
    return std::min(1.0, sum * std::exp(peak));
}

// The standard normal quantile, by bisection on erfc: confidence levels are few and fixed.
double normalQuantile(double p) {
    double lo = -10, hi = 10;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

// Counts beyond this use the Wilson–Hilferty form of the chi-square quantile, exact to a part
// in a thousand there; below it the sum is cheap and exact.
constexpr qint64 kExactUpTo = 400;

// The mean lambda at which P(X <= k) == tail.
double meanWithTail(qint64 k, double tail) {
    double lo = 0, hi = double(k) + 10 + 10 * std::sqrt(double(k) + 1);
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (poissonCdf(k, mid) > tail)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

// Upper bound of the mean of a Poisson count k at the confidence.
double upperMean(qint64 k, double confidence) {
    if (k <= kExactUpTo)
        return meanWithTail(k, 1 - confidence);
    const double n = double(k) + 1;
    const double z = normalQuantile(confidence);
    return n * std::pow(1 - 1 / (9 * n) + z / (3 * std::sqrt(n)), 3);
}

double lowerMean(qint64 k, double confidence) {
    if (k <= 0)
        return 0;
    if (k <= kExactUpTo)
        return meanWithTail(k - 1, confidence);
    const double n = double(k);
    const double z = normalQuantile(confidence);
    return n * std::pow(1 - 1 / (9 * n) - z / (3 * std::sqrt(n)), 3);
}

QString superscript(int value) {
    static const QString digits = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
    QString out = value < 0 ? QStringLiteral("⁻") : QString();
    for (const QChar c : QString::number(std::abs(value)))
        out += digits.at(c.digitValue());
    return out;
}

} // namespace

double upperBound(qint64 errors, qint64 bits, double confidence) {
    if (bits <= 0)
        return 1.0;
    return std::min(1.0, upperMean(errors, confidence) / double(bits));
}

double lowerBound(qint64 errors, qint64 bits, double confidence) {
    if (bits <= 0)
        return 0.0;
    return std::min(1.0, lowerMean(errors, confidence) / double(bits));
}

Judgement judge(qint64 errors, qint64 bits, double target, double confidence) {
    if (bits > 0 && upperBound(errors, bits, confidence) <= target)
        return Judgement::Proven;
    if (bits > 0 && lowerBound(errors, bits, confidence) > target)
        return Judgement::Disproven;
    return Judgement::Open;
}

qint64 bitsToProve(qint64 errors, double target, double confidence) {
    return qint64(std::ceil(upperMean(errors, confidence) / target));
}

qint64 bitsDisproving(qint64 errors, double target, double confidence) {
    // lowerMean / bits > target, the last whole number of bits for which it holds.
    const double most = lowerMean(errors, confidence) / target;
    return most <= 0 ? 0 : qint64(std::ceil(most)) - 1;
}

QString rateText(double rate) {
    if (rate <= 0)
        return QStringLiteral("0");
    int exponent = int(std::floor(std::log10(rate)));
    double mantissa = rate / std::pow(10.0, exponent);
    if (mantissa >= 9.95) { // rounds up to the next power
        mantissa /= 10;
        ++exponent;
    }
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    if (exponent == 0)
        return brazil.toString(mantissa, 'f', 1);
    return brazil.toString(mantissa, 'f', 1) + QStringLiteral(" × 10") + superscript(exponent);
}

QString targetText(double target, double confidence) {
    const double exponent = std::log10(target);
    const QString rate = std::abs(exponent - std::round(exponent)) < 1e-9
                             ? QStringLiteral("10") + superscript(int(std::round(exponent)))
                             : rateText(target);
    return QStringLiteral("BER ≤ %1 com %2 % de confiança").arg(rate).arg(qRound(confidence * 100));
}

} // namespace errorrate
