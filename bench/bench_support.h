// Clocks, CPU time, percentiles and polling shared by the benchmarks (header-only: each bench is one
// translation unit).
#pragma once

#include "core/async.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace lumo::bench {

using Clock = std::chrono::steady_clock;

inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread only.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// User and system CPU time of every thread of this process.
inline double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Percentiles {
    std::size_t count = 0;
    double p50 = 0;
    double p95 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank below; all zero for no samples.
inline Percentiles percentiles(std::vector<double> values)
{
    Percentiles result;
    result.count = values.size();
    if (values.empty()) {
        return result;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) {
        const auto index = std::size_t(std::clamp(q * double(values.size() - 1), 0.0, double(values.size() - 1)));
        return values[index];
    };
    result.p50 = at(0.50);
    result.p95 = at(0.95);
    result.p99 = at(0.99);
    result.max = values.back();
    return result;
}

// Polls `condition` every `interval` (the event loop runs meanwhile); false once `timeout` passed.
inline QCoro::Task<bool> waitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout,
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) {
            co_return false;
        }
        co_await QCoro::sleepFor(interval);
    }
    co_return true;
}

// Runs the bench on the event loop until it ends and returns its exit code; a bench that throws
// is reported and exits with 1.
inline int runToExit(std::function<QCoro::Task<int>()> run)
{
    int exitCode = 1;
    lumo::spawn([](std::function<QCoro::Task<int>()> run, int *exitCode) -> QCoro::Task<> {
        try {
            *exitCode = co_await run();
        } catch (...) {
            std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(describeException(std::current_exception())));
        }
        QCoreApplication::quit();
    }(std::move(run), &exitCode));
    QCoreApplication::exec();
    return exitCode;
}

} // namespace lumo::bench
