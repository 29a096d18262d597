#include "platform/stall_probe.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <cstdio>
#include <ctime>

namespace kavoro {

namespace {

constexpr int kPeriodMs = 4;
// Lateness below this is the timer's own jitter, not a stall anyone could feel.
constexpr qint64 kReportUs = 4000;

qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

void StallProbe::startIfAsked()
{
    if (!qEnvironmentVariableIsSet("KAVORO_STALL_PROBE") || !QCoreApplication::instance()) return;
    new StallProbe();
}

StallProbe::StallProbe() : QObject(QCoreApplication::instance())
{
    lastUs_ = monotonicUs();
    std::fprintf(stderr, "kavoro-stall-probe started %lld\n", static_cast<long long>(lastUs_));
    std::fflush(stderr);
    startTimer(kPeriodMs, Qt::PreciseTimer);
}

void StallProbe::timerEvent(QTimerEvent *)
{
    const qint64 now = monotonicUs();
    const qint64 lateUs = now - lastUs_ - kPeriodMs * 1000;
    lastUs_ = now;
    if (lateUs < kReportUs) return;
    std::fprintf(stderr, "kavoro-stall %lld %.1f\n", static_cast<long long>(now), lateUs / 1000.0);
    std::fflush(stderr);
}

} // namespace kavoro
