#include "platform/stall_probe.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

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

// The scheduler's account of the UI thread: nanoseconds it has waited, ready to run, for a
// CPU (the second figure of its schedstat); 0 where the kernel keeps none.
qint64 cpuWartezeitNs(int fd)
{
    if (fd < 0) return 0;
    char text[96];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = 0;
    unsigned long long laufzeit = 0, warten = 0;
    return std::sscanf(text, "%llu %llu", &laufzeit, &warten) == 2 ? qint64(warten) : 0;
}

} // namespace

void StallProbe::startIfAsked()
{
    if (!qEnvironmentVariableIsSet("KAVORO_STALL_PROBE") || !QCoreApplication::instance()) return;
    new StallProbe();
}

StallProbe::StallProbe() : QObject(QCoreApplication::instance())
{
    schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    lastWaitNs_ = cpuWartezeitNs(schedstat_);
    lastUs_ = monotonicUs();
    std::fprintf(stderr, "kavoro-stall-probe started %lld\n", static_cast<long long>(lastUs_));
    std::fflush(stderr);
    startTimer(kPeriodMs, Qt::PreciseTimer);
}

StallProbe::~StallProbe()
{
    if (schedstat_ >= 0) ::close(schedstat_);
}

void StallProbe::timerEvent(QTimerEvent *)
{
    const qint64 now = monotonicUs();
    const qint64 lateUs = now - lastUs_ - kPeriodMs * 1000;
    const qint64 waitNs = cpuWartezeitNs(schedstat_);
    // Waited for a CPU since the last turn, however much of it made this turn late.
    const qint64 waitedUs = (waitNs - lastWaitNs_) / 1000;
    lastUs_ = now;
    lastWaitNs_ = waitNs;
    if (lateUs < kReportUs) return;
    std::fprintf(stderr, "kavoro-stall %lld %.1f %.1f\n", static_cast<long long>(now), lateUs / 1000.0,
                 std::min(waitedUs, lateUs) / 1000.0);
    std::fflush(stderr);
}

} // namespace kavoro
