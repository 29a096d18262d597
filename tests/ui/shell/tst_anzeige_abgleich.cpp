// Waiting for the display server with the event loop turning. The X rows run in a child of
// this test on an Xvfb of their own (the platform is chosen before the application exists);
// the display is stopped (SIGSTOP) to show a server that has not answered yet. Real time
// passes for the server's answer, virtual time for the steps and the bound.

#include "ui/shell/anzeige_abgleich.h"

#include "virtual_clock.h"
#include "window_driver.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <xcb/xcb.h>

#include <csignal>
#include <memory>

using namespace kavoro;
using testsupport::VirtualClock;

namespace {

constexpr const char *kXvfbPid = "KAVORO_TEST_XVFB_PID";

bool aufX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Advances the clock a millisecond at a time, each step after a little real time, until
// `fertig` or `bisMs` of virtual time; the virtual time reached.
qint64 schritte(VirtualClock &uhr, qint64 bisMs, const std::function<bool()> &fertig)
{
    uhr.advance(std::chrono::milliseconds(0));
    while (!fertig() && uhr.monotonicMs() < bisMs) {
        QTest::qWait(2);
        uhr.advance(std::chrono::milliseconds(1));
    }
    return uhr.monotonicMs();
}

} // namespace

class AnzeigeAbgleichTest : public QObject {
    Q_OBJECT

private slots:
    // WHEN there is no X display THEN the work runs in the next turn, once, and not within
    // the call.
    void ohneXAnzeige()
    {
        if (aufX()) QSKIP("the row without a display runs offscreen");
        VirtualClock uhr;
        QObject kontext;
        int gelaufen = 0;
        nachDerAnzeige(&kontext, uhr, [&] { ++gelaufen; });
        QCOMPARE(gelaufen, 0);
        QTRY_COMPARE(gelaufen, 1);
        QTest::qWait(20);
        QCOMPARE(gelaufen, 1);
    }

    // WHEN the display answers THEN the work runs once, on the answer, before the bound.
    // WHEN the display is stopped THEN nothing runs and the event loop turns until the bound,
    // where the work runs once; the answer that comes after it is dropped, and the connection
    // still answers what is asked of it later. WHEN the context goes before the answer THEN
    // nothing runs, then or later.
    void mitXAnzeige_data()
    {
        QTest::addColumn<bool>("angehalten");
        QTest::addColumn<bool>("kontextWeg");
        QTest::newRow("answers") << false << false;
        QTest::newRow("stopped") << true << false;
        QTest::newRow("context gone") << true << true;
    }

    void mitXAnzeige()
    {
        QFETCH(bool, angehalten);
        QFETCH(bool, kontextWeg);
        if (!aufX()) {
            testsupport::VirtualDisplay display;
            QVERIFY(display.start());
            QProcess kind;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display.display());
            env.insert(kXvfbPid, QString::number(display.process().processId()));
            kind.setProcessEnvironment(env);
            kind.setProcessChannelMode(QProcess::MergedChannels);
            kind.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("mitXAnzeige:%1").arg(QString::fromUtf8(QTest::currentDataTag()))});
            QVERIFY(kind.waitForFinished(60000));
            const QByteArray ausgabe = kind.readAll();
            QVERIFY2(kind.exitStatus() == QProcess::NormalExit && kind.exitCode() == 0, ausgabe.constData());
            QVERIFY2(ausgabe.contains("PASS   : AnzeigeAbgleichTest::mitXAnzeige"), ausgabe.constData());
            return;
        }

        const pid_t xvfb = pid_t(qEnvironmentVariableIntValue(kXvfbPid));
        QVERIFY(xvfb > 0);
        auto weiter = qScopeGuard([xvfb] { ::kill(xvfb, SIGCONT); });
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 && x11->connection());

        VirtualClock uhr;
        auto kontext = std::make_unique<QObject>();
        int gelaufen = 0;
        if (angehalten) QCOMPARE(::kill(xvfb, SIGSTOP), 0);
        nachDerAnzeige(kontext.get(), uhr, [&] { ++gelaufen; });
        QCOMPARE(gelaufen, 0);

        if (!angehalten) {
            // On the answer, not at the bound, however busy the machine.
            QVERIFY(schritte(uhr, kAnzeigeHoechstens.count(), [&] { return gelaufen > 0; }) <
                    kAnzeigeHoechstens.count());
            QCOMPARE(gelaufen, 1);
            return;
        }
        if (kontextWeg) {
            schritte(uhr, 5, [] { return false; });
            kontext.reset();
        }
        // A running server would have answered long before the bound.
        QCOMPARE(schritte(uhr, kAnzeigeHoechstens.count() - 1, [&] { return gelaufen > 0; }),
                 kAnzeigeHoechstens.count() - 1);
        QCOMPARE(gelaufen, 0);
        schritte(uhr, kAnzeigeHoechstens.count(), [] { return false; });
        QCOMPARE(gelaufen, kontextWeg ? 0 : 1);

        weiter.dismiss();
        QCOMPARE(::kill(xvfb, SIGCONT), 0);
        xcb_connection_t *c = x11->connection();
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> antwort(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
        QVERIFY(antwort);
        schritte(uhr, kAnzeigeHoechstens.count() * 2, [] { return false; });
        QCOMPARE(gelaufen, kontextWeg ? 0 : 1);
        QVERIFY(!xcb_connection_has_error(c));
    }
};

QTEST_MAIN(AnzeigeAbgleichTest)
#include "tst_anzeige_abgleich.moc"
