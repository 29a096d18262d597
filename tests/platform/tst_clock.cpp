// Waits longer than a timer can hold (a presence that ends in a month or a year): the wait
// is re-armed in steps no timer overflows, and fires once, at its time, never early and
// never not at all.

#include "platform/clock.h"
#include "virtual_clock.h"

#include <QtTest>

#include <climits>

using namespace kavoro;
using namespace std::chrono;

class TestClock : public QObject {
    Q_OBJECT

private slots:
    void longWaitsFireOnTime_data()
    {
        QTest::addColumn<qint64>("delayMs");
        const qint64 day = 24LL * 3600 * 1000;
        QTest::newRow("one minute, one timer") << qint64(60'000);
        QTest::newRow("24.8 days, just beyond a Qt timer") << qint64(INT_MAX) + 1;
        QTest::newRow("30 days") << 30 * day;
        QTest::newRow("400 days") << 400 * day;
        QTest::newRow("30 days and a few milliseconds") << 30 * day + 7;
    }

    void longWaitsFireOnTime()
    {
        QFETCH(qint64, delayMs);
        testsupport::VirtualClock clock;
        // The platform's timer as the system clock has it: one that holds at most 2^31-1 ms.
        qint64 longestStepAsked = 0;
        int stepsArmed = 0;
        const ArmTimer qtLikeTimer = [&](milliseconds step, std::function<void()> work) {
            longestStepAsked = std::max(longestStepAsked, qint64(step.count()));
            ++stepsArmed;
            return clock.schedule(step, std::move(work));
        };
        int fired = 0;
        qint64 firedAt = -1;
        TaskHandle wait = scheduleInSteps(
            milliseconds(delayMs), [&] { ++fired, firedAt = clock.monotonicMs(); }, qtLikeTimer,
            [&] { return clock.monotonicMs(); }, longestTimerStep);

        clock.advance(milliseconds(delayMs - 1));
        QCOMPARE(fired, 0);
        clock.advance(milliseconds(1));
        QCOMPARE(fired, 1);
        QCOMPARE(firedAt, delayMs);
        QVERIFY2(longestStepAsked <= INT_MAX, qPrintable(QString::number(longestStepAsked)));
        QVERIFY(stepsArmed >= int(delayMs / longestTimerStep.count()));
        clock.advance(milliseconds(delayMs));
        QCOMPARE(fired, 1);
        QCOMPARE(clock.pendingTasks(), 0);
    }

    // WHEN a long wait is given up between two steps
    // THEN nothing fires and no step is left behind.
    void cancelledLongWaitLeavesNothing()
    {
        testsupport::VirtualClock clock;
        int fired = 0;
        TaskHandle wait = scheduleInSteps(
            days(400), [&] { ++fired; },
            [&](milliseconds step, std::function<void()> work) { return clock.schedule(step, std::move(work)); },
            [&] { return clock.monotonicMs(); }, longestTimerStep);
        clock.advance(days(45));
        wait.reset();
        QCOMPARE(clock.pendingTasks(), 0);
        clock.advance(days(400));
        QCOMPARE(fired, 0);
    }

    // The real clock: a wait of 30 days is armed without Qt's warning of a negative
    // interval, and a short wait still fires through it.
    void systemClockArmsLongWaitsQuietly()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        int fired = 0;
        TaskHandle month = Clock::system().schedule(days(30), [&] { ++fired; });
        TaskHandle soon = Clock::system().schedule(milliseconds(10), [&] { fired += 10; });
        QTRY_COMPARE(fired, 10);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
