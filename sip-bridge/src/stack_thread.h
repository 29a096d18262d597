#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <deque>

namespace ksip {

// The one thread that owns the SIP stack. liblinphone is not thread-safe, so every
// stack call runs here: operations are posted and waited for, the core is iterated
// at the pace asked for and the bridge's own timers fire here too. Between those the
// thread waits, in the stack's own event loop once one is handed over (see setWaiter).
class StackThread {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = uint64_t;

    StackThread() = default;
    ~StackThread() { stop(); }
    StackThread(const StackThread &) = delete;
    StackThread &operator=(const StackThread &) = delete;

    void start();
    // Runs the queued work that is left, then joins the thread.
    void stop();

    bool isCurrent() const { return std::this_thread::get_id() == threadId_; }

    // Called on the stack thread between tasks, every few milliseconds.
    void setIterate(std::function<void()> iterate);
    // Chooses the time from one iteration to the next, asked after each one; it is told
    // whether a task or timer ran within the last `settle`. Without it the period is
    // a few milliseconds.
    void setPace(std::chrono::milliseconds settle, std::function<std::chrono::milliseconds(bool recentWork)> pace);

    // Runs `work` on the stack thread and waits for its result. Called on the stack
    // thread itself, it runs at once.
    template <typename F> auto run(F &&work) -> decltype(work())
    {
        if (isCurrent()) return work();
        using R = decltype(work());
        std::packaged_task<R()> task(std::forward<F>(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    void post(std::function<void()> work);

    // Hands over the stack's own event loop: `sleep` waits in it for at most the time
    // given (handling the stack's sockets and timers meanwhile) and returns early once
    // `wake` was called, from any thread. `wake` is called with the thread's lock held,
    // so it must not call back into this class. Until then, and after clearWaiter, the
    // thread waits on its own.
    void setWaiter(std::function<void(std::chrono::milliseconds)> sleep, std::function<void()> wake);
    // Called on the stack thread before the stack's loop goes away.
    void clearWaiter();

    // Called on the stack thread when the stack did something that the next iteration
    // should follow up on at once (an answer arrived while waiting in its loop).
    void iterateSoon();

    // Timers run on the stack thread. Cancelling returns false when the timer is not
    // pending any more (fired or cancelled).
    TimerId addTimer(std::chrono::milliseconds delay, std::function<void()> fire);
    bool cancelTimer(TimerId id);

private:
    void loop();
    void wakeLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> timers_;
    std::function<void()> iterate_;
    std::function<std::chrono::milliseconds(bool)> pace_;
    std::chrono::milliseconds settle_{0};
    std::function<void(std::chrono::milliseconds)> sleep_;
    std::function<void()> wakeLoop_;
    bool iterateSoon_ = false;
    TimerId nextTimer_ = 1;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace ksip
