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

} // namespace kavoro
