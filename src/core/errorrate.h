#pragma once
// What a count of bit errors over a count of bits proves about a line's bit error rate: the
// one-sided bounds of a Poisson count at a confidence, and whether a target is proven. With no
// error, BER <= target at 95 % needs -ln(0.05) / target bits, about 3 / target.
#include <QString>
#include <QtGlobal>

namespace errorrate {

constexpr double kConfidence = 0.95;

// The rate is at most this, with the confidence given (bits > 0).
double upperBound(qint64 errors, qint64 bits, double confidence = kConfidence);
// The rate is at least this, with the confidence given; 0 with no error.
double lowerBound(qint64 errors, qint64 bits, double confidence = kConfidence);

enum class Judgement { Open, Proven, Disproven };
// Proven: the upper bound is at or below the target; disproven: the lower bound is above it.
Judgement judge(qint64 errors, qint64 bits, double target, double confidence = kConfidence);
// The bits that must have been compared, with no further error, for the target to be proven.
qint64 bitsToProve(qint64 errors, double target, double confidence = kConfidence);
// Up to how many bits compared these errors disprove the target (0: they never do).
qint64 bitsDisproving(qint64 errors, double target, double confidence = kConfidence);

// "1,0 × 10⁻⁶", "3,2 × 10⁻⁵", "0".
QString rateText(double rate);
// "BER ≤ 10⁻⁶ com 95 % de confiança" for a power of ten, else with rateText.
QString targetText(double target, double confidence = kConfidence);

} // namespace errorrate
