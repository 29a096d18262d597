#pragma once

// Time for logic that waits (time-outs, retries, debounce, expiry). Everything that
// waits takes a Clock, so that tests run it in virtual time.

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace kavoro {

// A pending timer. Destroying the handle cancels it; a fired timer does nothing more.
class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
};
using TaskHandle = std::unique_ptr<ScheduledTask>;

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time, UTC.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for measuring intervals.
    virtual qint64 monotonicMs() const = 0;
    // Runs `work` once on the thread that scheduled it after `delay`, unless the handle
    // is destroyed first.
    [[nodiscard]] virtual TaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    // The real clock, driven by the Qt event loop.
    static Clock &system();
};

// Runs `work` once after `delay` with a one-shot timer (`arm`) that cannot hold every
// delay: a wait longer than `longestStep` is re-armed in steps, each measured against
// `monotonicMs`, so that a wait of weeks or years neither fires at once nor never.
using ArmTimer = std::function<TaskHandle(std::chrono::milliseconds, std::function<void()>)>;
[[nodiscard]] TaskHandle scheduleInSteps(std::chrono::milliseconds delay, std::function<void()> work, ArmTimer arm,
                                         std::function<qint64()> monotonicMs, std::chrono::milliseconds longestStep);

// The longest step of the system clock: a QTimer holds at most 2^31-1 ms (24.8 days);
// one day keeps well inside it.
inline constexpr std::chrono::milliseconds longestTimerStep = std::chrono::hours(24);

} // namespace kavoro
