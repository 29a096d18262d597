// One application per session: the first start owns the bus name, a later one asks it to
// show its window. Two bus connections in one process stand for two starts.

#include "ui/shell/single_instance.h"

#include "private_bus.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

using namespace kavoro;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    testsupport::PrivateBus bus_;
    int connections_ = 0;

    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(bus_.address(), QStringLiteral("start-%1").arg(++connections_));
    }

private slots:
    void initTestCase() { QVERIFY(bus_.start()); }

    void laterStartShowsTheFirst()
    {
        SingleInstance first(connect());
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        QCOMPARE(first.claim(), SingleInstance::Rolle::erste);

        // The call is answered by the first one's event loop, so the second asks from a
        // thread of its own here; in the application they are two processes.
        std::atomic<int> rolle = -1;
        QDBusConnection secondConnection = connect();
        std::unique_ptr<QThread> thread(QThread::create([&] {
            SingleInstance second(secondConnection);
            rolle = int(second.claim());
        }));
        thread->start();
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 15000);
        QVERIFY(thread->wait(15000));
        QCOMPARE(rolle.load(), int(SingleInstance::Rolle::weitere));
    }

    void nameIsFreeAgainAfterTheFirstEnds()
    {
        {
            SingleInstance first(connect());
            QCOMPARE(first.claim(), SingleInstance::Rolle::erste);
        }
        SingleInstance next(connect());
        QCOMPARE(next.claim(), SingleInstance::Rolle::erste);
    }

    void withoutBusTheApplicationRunsAlone()
    {
        SingleInstance alone(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"));
        QCOMPARE(alone.claim(), SingleInstance::Rolle::ohneBus);
        QVERIFY(!alone.fehler().isEmpty());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
