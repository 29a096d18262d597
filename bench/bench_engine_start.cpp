// Starts and stops the engine N times (default 20, or the first argument) and prints
// the median time from ksip_init to the "engine_state" event and the RSS after start.

#include "bench_report.h"

#include "ksip.h"

#include "core/softphone.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Steady-clock ticks of the latest "engine_state" event, 0 until one arrives in the current run.
// Atomic, so the callback may write it from another thread than the one main reads it on.
std::atomic<Clock::time_point::rep> startedAt{0};

// Owns the text it is handed, so every event, matched or not, has to reach ksip_free.
void onEvent(char *text)
{
    // Compares only the prefix instead of parsing JSON, so "type" must be the first key, written
    // without spaces.
    if (QByteArray(text).startsWith("{\"type\":\"engine_state\""))
        startedAt.store(Clock::now().time_since_epoch().count());
    ksip_free(text);
}

// Libraries of Qt 5 mapped into the process (the stack's video plugin brings them).
int qt5Libraries()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    // A library is mapped in several segments, one line each; the set counts a file name with four
    // lines once.
    QSet<QByteArray> names;
    for (const auto &line : maps.readAll().split('\n'))
        if (line.contains("/libQt5")) names.insert(line.mid(line.lastIndexOf('/')));
    return int(names.size());
}

long rssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // "VmRSS:   51234 kB" loses its six-character label, is trimmed and split, and gives 51234.
    for (const auto &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir data;
    qputenv("KSIP_DATA_DIR", data.path().toUtf8());

    std::vector<double> ms;
    std::vector<double> blocked;
    long rssAfterStart = 0;
    int qt5 = 0;
    for (int i = 0; i < runs; ++i) {
        ksip_config config{};
        config.user_agent = "kavoro-softphone/bench (Linux)";
        config.log_level = kavoro::Softphone::engineLogLevel;
        config.port = 0;
        config.ec_tail_ms = 200;
        // Cleared before the clock starts, so an earlier run's event cannot pass for this one's.
        startedAt = 0;
        const auto begin = Clock::now();
        if (ksip_init(&config, &onEvent) != 0) {
            std::fprintf(stderr, "ksip_init failed in run %d\n", i);
            return 1;
        }
        blocked.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        // Nothing waits here: the event must have arrived before ksip_init returned.
        const auto end = Clock::time_point(Clock::duration(startedAt.load()));
        ms.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        // Read before ksip_shutdown, while the engine is still up; the highest run counts.
        rssAfterStart = std::max(rssAfterStart, rssKiB());
        qt5 = std::max(qt5, qt5Libraries());
        ksip_shutdown();
    }
    // Sorting makes the middle index the median: with 20 runs, index 10, the upper of the two
    // middle values.
    std::sort(ms.begin(), ms.end());
    std::sort(blocked.begin(), blocked.end());
    std::printf(
        "engine start: runs=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f rss_after_start_kib=%ld qt5_libraries=%d\n", runs,
        ms[ms.size() / 2], ms.front(), ms.back(), rssAfterStart, qt5);
    benchreport::figure("ksip_init blocks its caller, median", "ms", blocked[blocked.size() / 2]);
    benchreport::figure("RSS after engine start", "KiB", double(rssAfterStart));
    benchreport::figure("Qt 5 libraries mapped after engine start", "count", qt5);
    return 0;
}
