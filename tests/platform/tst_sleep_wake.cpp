// Sleep and wake from logind's PrepareForSleep: a stand-in logind on a private bus set
// as the system bus, a forged signal from another client, and a process without any
// system bus.

#include "fake_logind.h"
#include "platform/logind_sleep_wake_source.h"
#include "private_bus.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kavoro;

class TestSleepWake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reportsSleepAndWake();
    void ignoresOtherSenders();
    void runsWithoutSystemBus();

private:
    testsupport::PrivateBus systemBus_{testsupport::PrivateBus::Kind::System};
};

void TestSleepWake::initTestCase()
{
    QVERIFY(systemBus_.start());
}

void TestSleepWake::reportsSleepAndWake()
{
    testsupport::FakeLogind logind;
    QVERIFY(logind.start());
    auto source = createLogindSleepWakeSource(); // the application's own, on the system bus
    QSignalSpy sleeping(source.get(), &SleepWakeSource::willSleep);
    QSignalSpy waking(source.get(), &SleepWakeSource::didWake);

    logind.prepareForSleep(true);
    QVERIFY(sleeping.wait(5000));
    QCOMPARE(waking.size(), 0);
    logind.prepareForSleep(false);
    QVERIFY(waking.wait(5000));
    QCOMPARE(sleeping.size(), 1);
}

void TestSleepWake::ignoresOtherSenders()
{
    testsupport::FakeLogind logind;
    QVERIFY(logind.start());
    LogindSleepWakeSource source;
    QSignalSpy sleeping(&source, &SleepWakeSource::willSleep);
    QSignalSpy waking(&source, &SleepWakeSource::didWake);

    testsupport::FakeLogind::prepareForSleepAsImpostor(true);
    // logind's own wake comes after the forged signal: once it is seen, the other was handled.
    logind.prepareForSleep(false);
    QVERIFY(waking.wait(5000));
    QCOMPARE(sleeping.size(), 0);
}

void TestSleepWake::runsWithoutSystemBus()
{
    LogindSleepWakeSource source(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=%1/no-such-socket").arg(QDir::tempPath()), QStringLiteral("no-system-bus")));
    QVERIFY(!source.isListening());
    QSignalSpy sleeping(&source, &SleepWakeSource::willSleep);
    QSignalSpy waking(&source, &SleepWakeSource::didWake);
    testsupport::FakeLogind logind;
    QVERIFY(logind.start());
    logind.prepareForSleep(true);
    // The bus the source never reached carries the signal; a listening source would see it.
    LogindSleepWakeSource listening;
    QSignalSpy heard(&listening, &SleepWakeSource::didWake);
    logind.prepareForSleep(false);
    QVERIFY(heard.wait(5000));
    QCOMPARE(sleeping.size() + waking.size(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("no-system-bus"));
}

QTEST_GUILESS_MAIN(TestSleepWake)
#include "tst_sleep_wake.moc"
