/*
 * Keeps pending work in a map ordered by due time, which advance() drains from the front while
 * moving the elapsed time. Each schedule() returns a handle whose destruction cancels the task, so
 * callers must keep it until the work has run. Handles reach the clock through a weak pointer and
 * may outlive it.
 */
#include "virtual_clock.h"

namespace testsupport {

class VirtualTask : public kavoro::ScheduledTask {
public:
    VirtualTask(std::weak_ptr<VirtualClock *> clock, quint64 id) : clock_(std::move(clock)), id_(id) {}
    ~VirtualTask() override
    {
        if (auto clock = clock_.lock()) (*clock)->cancel(id_);
    }

private:
    std::weak_ptr<VirtualClock *> clock_;
    quint64 id_;
};

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)), self_(std::make_shared<VirtualClock *>(this)) {}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const
{
    return start_.addMSecs(elapsedMs_);
}

kavoro::TaskHandle VirtualClock::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    const quint64 id = nextId_++;
    // The id breaks ties, so tasks due together run in scheduling order. At 100 ms elapsed, a
    // delay of -5 is stored as due at 100, and advance(0) runs it.
    tasks_.emplace(std::make_pair(elapsedMs_ + std::max<qint64>(0, delay.count()), id), Entry{std::move(work)});
    return std::make_unique<VirtualTask>(self_, id);
}

void VirtualClock::cancel(quint64 id)
{
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == id) {
            tasks_.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = elapsedMs_ + by.count();
    while (!tasks_.empty() && tasks_.begin()->first.first <= target) {
        auto it = tasks_.begin();
        elapsedMs_ = std::max(elapsedMs_, it->first.first);
        auto work = std::move(it->second.work);
        // Erased before the call because work may schedule or cancel tasks, which changes the map.
        tasks_.erase(it);
        work();
    }
    elapsedMs_ = target;
}

qint64 VirtualClock::nextDueInMs() const
{
    return tasks_.empty() ? -1 : tasks_.begin()->first.first - elapsedMs_;
}

} // namespace testsupport
