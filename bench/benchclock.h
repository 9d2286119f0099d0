#pragma once
// Time as the benchmarks take it: wall time on a steady clock, and the CPU time of one thread
// (the window's), which the load of a shared machine moves far less.
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include <time.h>

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The clock of a thread, from pthread_getcpuclockid().
inline double threadCpuMs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// a / b for a table, "-" when there is nothing to divide by.
inline QString ratio(double a, double b) {
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}
