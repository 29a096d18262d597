/*
 * Turns one-shot Qt timers into cancellable waits of any length. A request goes from schedule() to
 * scheduleInSteps(), which arms a single timer for a short delay or builds a task that re-arms
 * itself until a monotonic deadline is reached. The returned handle owns the running timer, so
 * dropping it cancels the wait at whichever step it has reached.
 */
#include "clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace kavoro {

namespace {

class QtTask : public ScheduledTask {
public:
    QtTask(std::chrono::milliseconds delay, std::function<void()> work)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [work = std::move(work)] { work(); });
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

// A 60-hour wait with 24-hour steps arms 24, 24 and then 12 hours. The remainder is computed anew
// from the deadline at each step, so a step that fires late shortens the following ones instead of
// adding its delay to the total.
class SteppedTask : public ScheduledTask {
public:
    SteppedTask(qint64 deadlineMs, std::function<void()> work, ArmTimer arm, std::function<qint64()> monotonicMs,
                std::chrono::milliseconds longestStep)
        : deadlineMs_(deadlineMs), work_(std::move(work)), arm_(std::move(arm)), monotonicMs_(std::move(monotonicMs)),
          longestStep_(longestStep)
    {
        armNextStep();
    }

private:
    void armNextStep()
    {
        // A step that fires past the deadline gives a negative difference; zero then runs the work
        // as soon as the timer can fire.
        const qint64 remaining = std::max<qint64>(0, deadlineMs_ - monotonicMs_());
        if (remaining <= longestStep_.count()) {
            step_ = arm_(std::chrono::milliseconds(remaining), work_);
            return;
        }
        // The captured pointer stays valid because the task owns the step: destroying the task
        // cancels it.
        step_ = arm_(longestStep_, [this] {
            // The timer that is firing stays alive until the next step fires or the task goes.
            fired_ = std::move(step_);
            armNextStep();
        });
    }

    qint64 deadlineMs_;
    std::function<void()> work_;
    ArmTimer arm_;
    std::function<qint64()> monotonicMs_;
    std::chrono::milliseconds longestStep_;
    TaskHandle step_;
    TaskHandle fired_;
};

class SystemClock : public Clock {
public:
    SystemClock() { elapsed_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return elapsed_.elapsed(); }
    TaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        return scheduleInSteps(
            delay, std::move(work),
            [](std::chrono::milliseconds step, std::function<void()> stepWork) -> TaskHandle {
                return std::make_unique<QtTask>(step, std::move(stepWork));
            },
            [this] { return monotonicMs(); }, longestTimerStep);
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

TaskHandle scheduleInSteps(std::chrono::milliseconds delay, std::function<void()> work, ArmTimer arm,
                           std::function<qint64()> monotonicMs, std::chrono::milliseconds longestStep)
{
    // The usual short wait needs no bookkeeping.
    if (delay <= longestStep) return arm(std::max(delay, std::chrono::milliseconds(0)), std::move(work));
    // A wait beyond any lifetime (std::chrono::milliseconds::max()) must not overflow.
    const qint64 now = monotonicMs();
    // The delay is compared with the room left below half the range, because adding first could
    // already overflow. With now at 5000, a delay of max() gets the capped deadline.
    const qint64 deadline = delay.count() > std::numeric_limits<qint64>::max() / 2 - now
                                ? std::numeric_limits<qint64>::max() / 2
                                : now + delay.count();
    return std::make_unique<SteppedTask>(deadline, std::move(work), std::move(arm), std::move(monotonicMs),
                                         longestStep);
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace kavoro
