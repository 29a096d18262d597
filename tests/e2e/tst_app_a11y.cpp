// The real application on a virtual X server, as a screen reader user meets it against the
// local demo: everything below goes through the accessibility tree alone. The sidebar's
// do-not-disturb switch is a check box whose toggle changes do-not-disturb for real (the
// service's presence follows) and whose state says so; an area row's action shows its area
// and the row reports itself selected; the phone book's jump bar letters are there and a
// contact row's action shows the contact; a call row of the call list calls back with its
// action. Each step leaves a screenshot in <build>/a11y-screenshots/.
//
// The steps build on each other (one application, one account), so they run in order; a
// failed step prints what the window shows and skips the rest.

#include "demo_app_rig.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

using namespace testsupport;

namespace {

constexpr double kWaitS = kDemoWaitS;

} // namespace

class TestAppA11y : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void signsIn();
    void doNotDisturbSwitchIsASwitch();
    void areaRowsChooseAndReportSelected();
    void phoneBookLettersAndRows();
    void callRowActionCallsBack();

private:
    // The demo user's presence at the service.
    QString praesenz();

    DemoAppRig rig_{QStringLiteral("a11y-screenshots")};
};

QString TestAppA11y::praesenz()
{
    for (const QJsonValue &row : rig_.world.service().rows(QStringLiteral("softphone_praesenz")))
        return row.toObject().value("status").toString();
    return QString();
}

void TestAppA11y::initTestCase()
{
    QVERIFY(rig_.start(this));
}

void TestAppA11y::cleanupTestCase()
{
    rig_.stop();
}

void TestAppA11y::init()
{
    if (rig_.broken()) QSKIP("an earlier step failed");
    QVERIFY2(rig_.running(), rig_.output.right(4000).constData());
}

void TestAppA11y::cleanup()
{
    rig_.noteResult();
}

void TestAppA11y::signsIn()
{
    STEP(rig_.driver.setText(QStringLiteral("Kopplungscode"), rig_.world.pairingCode(), kWaitS));
    STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Mit Code anmelden"), kWaitS));
    STEP(rig_.driver.waitText(QStringLiteral("Bereit"), kWaitS));
}

void TestAppA11y::doNotDisturbSwitchIsASwitch()
{
    const QString rolle = QStringLiteral("check box");
    const QString name = QStringLiteral("Nicht stoeren");
    STEP(rig_.driver.find(rolle, name, kWaitS));
    STEP(!rig_.driver.states(rolle, name, kWaitS).contains("checked"));
    STEP(rig_.driver.actions(rolle, name, kWaitS).contains("Toggle"));
    STEP(praesenz() == QStringLiteral("verfuegbar"));

    STEP(rig_.driver.act(rolle, name, QStringLiteral("Toggle"), kWaitS));
    STEP(rig_.driver.waitState(rolle, name, QStringLiteral("checked"), true, kWaitS));
    // The controller switched for real: the extension went unreachable at the service.
    STEP(QTest::qWaitFor([&] { return praesenz() == QStringLiteral("nicht_erreichbar"); }, int(kWaitS * 1000)));
    rig_.shot("01-nicht-stoeren-ein");

    STEP(rig_.driver.act(rolle, name, QStringLiteral("Toggle"), kWaitS));
    STEP(rig_.driver.waitState(rolle, name, QStringLiteral("checked"), false, kWaitS));
    STEP(QTest::qWaitFor([&] { return praesenz() == QStringLiteral("verfuegbar"); }, int(kWaitS * 1000)));
}

void TestAppA11y::areaRowsChooseAndReportSelected()
{
    const QString knopf = QStringLiteral("push button");
    const QList<std::pair<QString, QString>> bereiche{
        {QStringLiteral("Anrufe"), QStringLiteral("Anrufliste leeren")},
        {QStringLiteral("Telefonbuch"), QStringLiteral("Kontakte")},
        {QStringLiteral("Rufweiterleitung"), QStringLiteral("Keine Vertretung")},
        {QStringLiteral("Einstellungen"), QStringLiteral("Zelvano-Konto")},
        {QStringLiteral("Telefon"), QStringLiteral("Anrufen")},
    };
    for (const auto &[titel, zeichen] : bereiche) {
        STEP(rig_.driver.act(knopf, titel, QStringLiteral("Press"), kWaitS));
        STEP(rig_.driver.waitState(knopf, titel, QStringLiteral("selected"), true, kWaitS));
        STEP(rig_.driver.waitText(zeichen, kWaitS));
        for (const auto &[anderer, egal] : bereiche) {
            Q_UNUSED(egal);
            if (anderer != titel) STEP(!rig_.driver.states(knopf, anderer, kWaitS).contains("selected"));
        }
        rig_.shot(QStringLiteral("02-bereich-") + titel);
    }
}

void TestAppA11y::phoneBookLettersAndRows()
{
    const QString knopf = QStringLiteral("push button");
    STEP(rig_.driver.act(knopf, QStringLiteral("Telefonbuch"), QStringLiteral("Press"), kWaitS));
    STEP(rig_.driver.find(QString(), QStringLiteral("Kontakte"), kWaitS));
    // The jump bar's letters: Zoe Zander's section is among them.
    STEP(rig_.driver.find(knopf, QStringLiteral("Z"), kWaitS));
    STEP(rig_.driver.act(knopf, QStringLiteral("Z"), QStringLiteral("Press"), kWaitS));

    // Nobody chosen yet; the row's own action chooses Erika Mueller and the detail shows her.
    STEP(rig_.driver.waitText(QStringLiteral("Kontakt waehlen"), kWaitS));
    STEP(rig_.driver.actOnMatch(QStringLiteral("list item"), QStringLiteral("Erika Mueller,.*"),
                                QStringLiteral("Toggle"), kWaitS));
    STEP(rig_.driver.waitPattern(QStringLiteral("Erika Mueller"), kWaitS));
    STEP(rig_.driver.find(knopf, QStringLiteral("Anrufen"), kWaitS));
    rig_.shot("03-telefonbuch-kontakt");
}

void TestAppA11y::callRowActionCallsBack()
{
    // A call to the colleague from the phone book's detail leaves a row in the call list.
    STEP(rig_.driver.actOnMatch(QStringLiteral("list item"), QStringLiteral("Bert Kollege,.*"),
                                QStringLiteral("Toggle"), kWaitS));
    STEP(rig_.driver.waitPattern(QStringLiteral("Bert Kollege"), kWaitS));
    STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(rig_.driver.waitPattern(QStringLiteral("\\d+:\\d\\d"), kWaitS));
    STEP(rig_.hangUp());

    STEP(rig_.driver.act(QStringLiteral("push button"), QStringLiteral("Anrufe"), QStringLiteral("Press"), kWaitS));
    STEP(rig_.driver.waitCount(QStringLiteral("Bert Kollege, Ausgehend.*"), 1, kWaitS));
    rig_.shot("04-anrufliste");
    // The row's action calls back, as its green button does.
    STEP(rig_.driver.actOnMatch(QStringLiteral("list item"), QStringLiteral("Bert Kollege, Ausgehend.*"),
                                QStringLiteral("Toggle"), kWaitS));
    STEP(rig_.driver.find(QString(), QStringLiteral("Auflegen"), kWaitS));
    STEP(rig_.driver.waitPattern(QStringLiteral("\\d+:\\d\\d"), kWaitS));
    rig_.shot("05-rueckruf-verbunden");
    STEP(rig_.hangUp());
}

QTEST_GUILESS_MAIN(TestAppA11y)
#include "tst_app_a11y.moc"
