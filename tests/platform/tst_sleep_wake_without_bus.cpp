// A process whose system bus cannot be reached runs on without sleep and wake events.

#include "platform/logind_sleep_wake_source.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavoro;

class TestSleepWakeWithoutBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before the first use of the system bus, which Qt connects once per process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + dir_.path().toLocal8Bit() + "/missing");
    }
    void applicationSourceStaysSilent()
    {
        // One message that says what is missing, with the bus's reason inside it, so that
        // the reason does not read as the start of the next message on the terminal.
        QTest::ignoreMessage(
            QtInfoMsg,
            QRegularExpression(QStringLiteral(
                "\\AKein Systembus \\(Failed to connect to socket [^\\n]*missing: No such file or directory\\): "
                "Ruhezustand und Aufwachen werden nicht gemeldet\\.\\z")));
        auto source = createLogindSleepWakeSource();
        QVERIFY(!static_cast<LogindSleepWakeSource *>(source.get())->isListening());
        QSignalSpy sleeping(source.get(), &SleepWakeSource::willSleep);
        QSignalSpy waking(source.get(), &SleepWakeSource::didWake);
        // Destroying it without a bus is as harmless as making it.
        source.reset();
        QCOMPARE(sleeping.size() + waking.size(), 0);
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestSleepWakeWithoutBus)
#include "tst_sleep_wake_without_bus.moc"
