/*
 * Runs queued tasks, timers and the periodic iteration one after another on a single thread. Other
 * threads only change the shared state under mutex_ and wake the loop, which picks one piece of
 * work under the lock and runs it after releasing it, so that work may itself post tasks or add
 * timers. The loop waits either on the condition variable or in the sleep function handed over by
 * setWaiter(). start() must come before run() from another thread, which would otherwise wait for
 * a result nobody produces.
 */
#include "stack_thread.h"

#include <pthread.h>

#include <algorithm>

namespace ksip {

namespace {
constexpr auto kIteratePeriod = std::chrono::milliseconds(5);
}

void StackThread::start()
{
    std::unique_lock lock(mutex_);
    stopping_ = false;
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
        {
            std::lock_guard guard(mutex_);
            threadId_ = std::this_thread::get_id();
        }
        // Named for profilers and per-thread CPU figures.
        pthread_setname_np(pthread_self(), "ksip-stack");
        started.set_value();
        loop();
    });
    // The new thread needs this lock to store its id, so waiting for it with the lock held would
    // deadlock. Once start() returns, isCurrent() can be relied on.
    lock.unlock();
    ready.wait();
}

void StackThread::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        wakeLocked();
    }
    // A thread cannot join itself, so a stop() from work on the stack thread detaches it instead.
    if (isCurrent()) {
        thread_.detach();
    } else {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    // Timers that have not fired are dropped, not run. nextTimer_ is kept, so identifiers are not
    // reused after another start().
    timers_.clear();
    tasks_.clear();
    iterate_ = nullptr;
    pace_ = nullptr;
    sleep_ = nullptr;
    wakeLoop_ = nullptr;
    iterateSoon_ = false;
    threadId_ = {};
}

void StackThread::setIterate(std::function<void()> iterate)
{
    std::lock_guard lock(mutex_);
    iterate_ = std::move(iterate);
}

void StackThread::setPace(std::chrono::milliseconds settle,
                          std::function<std::chrono::milliseconds(bool recentWork)> pace)
{
    std::lock_guard lock(mutex_);
    settle_ = settle;
    pace_ = std::move(pace);
    wakeLocked();
}

void StackThread::post(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(work));
    wakeLocked();
}

void StackThread::setWaiter(std::function<void(std::chrono::milliseconds)> sleep, std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    sleep_ = std::move(sleep);
    wakeLoop_ = std::move(wake);
}

void StackThread::clearWaiter()
{
    std::lock_guard lock(mutex_);
    sleep_ = nullptr;
    wakeLoop_ = nullptr;
}

void StackThread::iterateSoon()
{
    std::lock_guard lock(mutex_);
    // A flag, because the time of the next iteration is local to loop(), which takes the flag over
    // on its next pass.
    iterateSoon_ = true;
    wakeLocked();
}

void StackThread::wakeLocked()
{
    // Needs mutex_ held. Both waits are ended because the loop may be in either of them.
    if (wakeLoop_) wakeLoop_();
    wake_.notify_all();
}

StackThread::TimerId StackThread::addTimer(std::chrono::milliseconds delay, std::function<void()> fire)
{
    std::lock_guard lock(mutex_);
    const TimerId id = nextTimer_++;
    timers_.emplace(Clock::now() + delay, std::make_pair(id, std::move(fire)));
    wakeLocked();
    return id;
}

bool StackThread::cancelTimer(TimerId id)
{
    std::lock_guard lock(mutex_);
    // The map is ordered by due time, so an identifier has to be searched for. A timer already
    // taken out to run is not found.
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void StackThread::loop()
{
    auto nextIterate = Clock::now();
    auto lastWork = Clock::now();
    for (;;) {
        std::function<void()> work;
        std::function<void()> iterate;
        std::function<std::chrono::milliseconds(bool)> pace;
        std::function<void(std::chrono::milliseconds)> sleep;
        std::chrono::milliseconds sleepFor{0};
        std::chrono::milliseconds settle{0};
        {
            std::unique_lock lock(mutex_);
            if (iterateSoon_) {
                iterateSoon_ = false;
                nextIterate = std::min(nextIterate, Clock::now());
            }
            auto deadline = nextIterate;
            if (!timers_.empty() && timers_.begin()->first < deadline) deadline = timers_.begin()->first;
            const auto now = Clock::now();
            if (sleep_) {
                // Waiting in the stack's loop handles its sockets and timers as they come;
                // a task, a new timer or stopping ends the wait through wakeLoop_.
                if (tasks_.empty() && !stopping_ && now < deadline) {
                    sleep = sleep_;
                    // Rounded up: with 0.4 ms left, cutting off would ask for a wait of 0 ms and
                    // the loop would spin until the deadline.
                    sleepFor = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
                }
            } else {
                // A timer added meanwhile may be due before the deadline waited for.
                wake_.wait_until(lock, deadline, [&] {
                    return stopping_ || iterateSoon_ || !tasks_.empty() || Clock::now() >= deadline ||
                           (!timers_.empty() && timers_.begin()->first < deadline);
                });
            }
            if (!sleep) {
                // Tasks come before stopping, so the queue is emptied first; stopping comes before
                // timers, so a due timer no longer fires.
                if (!tasks_.empty()) {
                    work = std::move(tasks_.front());
                    tasks_.pop_front();
                } else if (stopping_) {
                    return;
                } else if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
                    work = std::move(timers_.begin()->second.second);
                    timers_.erase(timers_.begin());
                }
                // The empty function stands in when no iteration is set. Without it nextIterate
                // would stay in the past and the loop would never wait again.
                if (!work && Clock::now() >= nextIterate) iterate = iterate_ ? iterate_ : [] {};
                pace = pace_;
                settle = settle_;
            }
        }
        if (sleep) {
            sleep(sleepFor);
            // What ended the wait is not reported, so everything is looked at afresh.
            continue;
        }
        if (work) {
            work();
            // What the work started (a request sent, a call placed) is driven on at once.
            lastWork = Clock::now();
            nextIterate = std::min(nextIterate, lastWork);
            continue;
        }
        if (iterate) {
            iterate();
            const auto now = Clock::now();
            // Counted from the end of the iteration, so a slow one is not followed by a burst to
            // catch up. With a settle of 500 ms, work that ended 200 ms ago counts as recent.
            nextIterate = now + (pace ? pace(now - lastWork < settle) : kIteratePeriod);
        }
    }
}

} // namespace ksip
