// The stack thread waiting in a handed-over event loop: work posted from other threads,
// timers, follow-up iterations and stopping must all end the wait, or the engine
// would sit in the stack's loop until the next iteration is due (a second when idle).
// The loop here is a stand-in that only returns when woken, whatever time it is given,
// so a missed wake-up shows as work that never runs, not as a delay.

#include "stack_thread.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ksip::StackThread;

namespace {

class WakeOnlyLoop {
public:
    void sleep(std::chrono::milliseconds)
    {
        std::unique_lock lock(mutex_);
        ++sleeps_;
        asleep_ = true;
        woken_.wait(lock, [this] { return wakes_ > 0; });
        --wakes_;
        asleep_ = false;
    }
    void wake()
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
        woken_.notify_all();
    }
    bool asleep()
    {
        std::lock_guard lock(mutex_);
        return asleep_;
    }
    int sleeps()
    {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    int sleeps_ = 0;
    bool asleep_ = false;
};

// Runs `what` on another thread; false when it did not finish in a generous while (a
// thread that stays asleep), so that a fault fails the test instead of hanging it.
template <typename F> bool finishes(F &&what)
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([done, what = std::forward<F>(what)]() mutable {
        what();
        done->set_value();
    }).detach();
    return finished.wait_for(20s) == std::future_status::ready;
}

struct Fixture {
    WakeOnlyLoop loop; // outlives the thread that wakes it
    std::atomic<int> iterations{0};
    StackThread thread;

    // The thread iterates once, then waits in the loop: the next iteration is an hour away.
    Fixture()
    {
        thread.start();
        thread.setIterate([this] { ++iterations; });
        thread.setPace(0ms, [](bool) { return std::chrono::milliseconds(1h); });
        // Handed over on the stack thread, as the engine does: from outside, a thread already
        // waiting on its own for that hour would take the loop only after it.
        thread.run([this] {
            thread.setWaiter([this](std::chrono::milliseconds wait) { loop.sleep(wait); }, [this] { loop.wake(); });
        });
        waitUntilAsleep();
    }
    ~Fixture() { thread.stop(); }
    void waitUntilAsleep() { QTRY_VERIFY_WITH_TIMEOUT(loop.asleep(), 20000); }
};

} // namespace

class StackThreadTest : public QObject {
    Q_OBJECT

private slots:
    void workFromOtherThreadsEndsTheWait()
    {
        Fixture f;
        QVERIFY(finishes([&] { return f.thread.run([] { return 42; }); }));
        f.waitUntilAsleep();
        std::promise<void> ran;
        f.thread.post([&] { ran.set_value(); });
        QVERIFY(ran.get_future().wait_for(20s) == std::future_status::ready);
        // Everything posted runs, in order, even when posted while the thread is busy.
        std::vector<int> order;
        QVERIFY(finishes([&] {
            for (int i = 0; i < 50; ++i) f.thread.post([&order, i] { order.push_back(i); });
            f.thread.run([] { return 0; });
        }));
        QCOMPARE(int(order.size()), 50);
        QVERIFY(std::is_sorted(order.begin(), order.end()));
    }

    void timerEarlierThanTheWaitFires()
    {
        Fixture f;
        std::promise<void> fired;
        f.thread.addTimer(0ms, [&] { fired.set_value(); });
        QVERIFY(fired.get_future().wait_for(20s) == std::future_status::ready);
        // A cancelled timer does not fire, and the thread carries on waiting.
        std::atomic<bool> cancelledFired{false};
        const auto id = f.thread.addTimer(std::chrono::milliseconds(1h), [&] { cancelledFired = true; });
        QVERIFY(f.thread.cancelTimer(id));
        QVERIFY(!f.thread.cancelTimer(id));
        QVERIFY(finishes([&] { return f.thread.run([] { return 0; }); }));
        QVERIFY(!cancelledFired);
    }

    // What the stack did while the thread waited (an answer arrived) is followed by an
    // iteration at once, not at the next period.
    void followUpIteratesAtOnce()
    {
        Fixture f;
        const int before = f.iterations;
        f.thread.post([&] { f.thread.iterateSoon(); });
        QTRY_VERIFY_WITH_TIMEOUT(f.iterations > before, 20000);
    }

    void stopEndsTheWait()
    {
        Fixture f;
        QVERIFY(finishes([&] { f.thread.stop(); }));
    }

    // Once the loop is taken back (the stack goes away), the thread waits on its own and
    // the loop is neither slept in nor woken any more.
    void clearedWaiterIsNotUsed()
    {
        Fixture f;
        QVERIFY(finishes([&] { f.thread.run([&] { f.thread.clearWaiter(); }); }));
        const int sleeps = f.loop.sleeps();
        std::promise<void> fired;
        f.thread.addTimer(0ms, [&] { fired.set_value(); });
        QVERIFY(fired.get_future().wait_for(20s) == std::future_status::ready);
        QVERIFY(finishes([&] { return f.thread.run([] { return 1; }); }));
        QCOMPARE(f.loop.sleeps(), sleeps);
    }
};

QTEST_GUILESS_MAIN(StackThreadTest)
#include "tst_stack_thread.moc"
