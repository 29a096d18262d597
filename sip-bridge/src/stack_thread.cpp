#include "stack_thread.h"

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
        started.set_value();
        loop();
    });
    lock.unlock();
    ready.wait();
}

void StackThread::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (isCurrent()) {
        thread_.detach();
    } else {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    timers_.clear();
    tasks_.clear();
    iterate_ = nullptr;
    pace_ = nullptr;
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
    {
        std::lock_guard lock(mutex_);
        settle_ = settle;
        pace_ = std::move(pace);
    }
    wake_.notify_all();
}

void StackThread::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(work));
    }
    wake_.notify_all();
}

StackThread::TimerId StackThread::addTimer(std::chrono::milliseconds delay, std::function<void()> fire)
{
    std::lock_guard lock(mutex_);
    const TimerId id = nextTimer_++;
    timers_.emplace(Clock::now() + delay, std::make_pair(id, std::move(fire)));
    wake_.notify_all();
    return id;
}

bool StackThread::cancelTimer(TimerId id)
{
    std::lock_guard lock(mutex_);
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
        std::chrono::milliseconds settle{0};
        {
            std::unique_lock lock(mutex_);
            auto deadline = nextIterate;
            if (!timers_.empty() && timers_.begin()->first < deadline) deadline = timers_.begin()->first;
            wake_.wait_until(lock, deadline, [&] {
                return stopping_ || !tasks_.empty() || Clock::now() >= deadline;
            });
            if (!tasks_.empty()) {
                work = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (stopping_) {
                return;
            } else if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
                work = std::move(timers_.begin()->second.second);
                timers_.erase(timers_.begin());
            }
            if (!work && Clock::now() >= nextIterate) iterate = iterate_;
            pace = pace_;
            settle = settle_;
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
            nextIterate = now + (pace ? pace(now - lastWork < settle) : kIteratePeriod);
        }
    }
}

} // namespace ksip
