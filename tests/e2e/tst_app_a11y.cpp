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
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QtTest>

using namespace testsupport;

namespace {

constexpr double kWaitS = kDemoWaitS;

// The driver's commands that read states and run named actions.
class ZugangsTreiber {
public:
    ~ZugangsTreiber()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    bool start(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process_.setProcessEnvironment(env);
        process_.start("/usr/bin/python3", {QStringLiteral(KAVORO_TEST_DATA_DIR) + "/support/atspi_driver.py"});
        return process_.waitForStarted(10000);
    }

    QJsonObject send(QJsonObject command, double timeoutS = kWaitS)
    {
        command.insert("timeout", timeoutS);
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        // Awaited in an event loop: the demo's service lives in this process and must answer.
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (process_.canReadLine()) loop.quit();
        });
        bound.start(int(timeoutS * 1000) + 15000);
        if (!process_.canReadLine()) loop.exec();
        if (!process_.canReadLine()) return {};
        return QJsonDocument::fromJson(process_.readLine()).object();
    }

    QStringList states(const QString &role, const QString &name)
    {
        QStringList out;
        for (const QJsonValue &v : send({{"op", "describe"}, {"role", role}, {"name", name}}).value("states").toArray())
            out << v.toString();
        return out;
    }
    QStringList actions(const QString &role, const QString &name)
    {
        QStringList out;
        for (const QJsonValue &v : send({{"op", "describe"}, {"role", role}, {"name", name}}).value("actions").toArray())
            out << v.toString();
        return out;
    }
    bool act(const QString &role, const QString &name, const QString &action)
    {
        return send({{"op", "act"}, {"role", role}, {"name", name}, {"action", action}}).value("ok").toBool();
    }
    bool actOnMatch(const QString &role, const QString &pattern, const QString &action)
    {
        return send({{"op", "actall"}, {"role", role}, {"name", pattern}, {"action", action}}).value("ok").toBool();
    }
    bool waitState(const QString &role, const QString &name, const QString &state, bool value)
    {
        return send({{"op", "waitstate"}, {"role", role}, {"name", name}, {"state", state}, {"value", value}})
            .value("ok")
            .toBool();
    }

private:
    QProcess process_;
};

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
    ZugangsTreiber zugang_;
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
    QVERIFY(zugang_.start(rig_.display.display()));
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
    STEP(!zugang_.states(rolle, name).contains("checked"));
    STEP(zugang_.actions(rolle, name).contains("Toggle"));
    STEP(praesenz() == QStringLiteral("verfuegbar"));

    STEP(zugang_.act(rolle, name, QStringLiteral("Toggle")));
    STEP(zugang_.waitState(rolle, name, QStringLiteral("checked"), true));
    // The controller switched for real: the extension went unreachable at the service.
    STEP(QTest::qWaitFor([&] { return praesenz() == QStringLiteral("nicht_erreichbar"); }, int(kWaitS * 1000)));
    rig_.shot("01-nicht-stoeren-ein");

    STEP(zugang_.act(rolle, name, QStringLiteral("Toggle")));
    STEP(zugang_.waitState(rolle, name, QStringLiteral("checked"), false));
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
        STEP(zugang_.act(knopf, titel, QStringLiteral("Press")));
        STEP(zugang_.waitState(knopf, titel, QStringLiteral("selected"), true));
        STEP(rig_.driver.waitText(zeichen, kWaitS));
        for (const auto &[anderer, egal] : bereiche) {
            Q_UNUSED(egal);
            if (anderer != titel) STEP(!zugang_.states(knopf, anderer).contains("selected"));
        }
        rig_.shot(QStringLiteral("02-bereich-") + titel);
    }
}

void TestAppA11y::phoneBookLettersAndRows()
{
    const QString knopf = QStringLiteral("push button");
    STEP(zugang_.act(knopf, QStringLiteral("Telefonbuch"), QStringLiteral("Press")));
    STEP(rig_.driver.find(QString(), QStringLiteral("Kontakte"), kWaitS));
    // The jump bar's letters: Zoe Zander's section is among them.
    STEP(rig_.driver.find(knopf, QStringLiteral("Z"), kWaitS));
    STEP(zugang_.act(knopf, QStringLiteral("Z"), QStringLiteral("Press")));

    // Nobody chosen yet; the row's own action chooses Erika Mueller and the detail shows her.
    STEP(rig_.driver.waitText(QStringLiteral("Kontakt waehlen"), kWaitS));
    STEP(zugang_.actOnMatch(QStringLiteral("list item"), QStringLiteral("Erika Mueller,.*"), QStringLiteral("Toggle")));
    STEP(rig_.driver.waitPattern(QStringLiteral("Erika Mueller"), kWaitS));
    STEP(rig_.driver.find(knopf, QStringLiteral("Anrufen"), kWaitS));
    rig_.shot("03-telefonbuch-kontakt");
}

void TestAppA11y::callRowActionCallsBack()
{
    // A call to the colleague from the phone book's detail leaves a row in the call list.
    STEP(zugang_.actOnMatch(QStringLiteral("list item"), QStringLiteral("Bert Kollege,.*"), QStringLiteral("Toggle")));
    STEP(rig_.driver.waitPattern(QStringLiteral("Bert Kollege"), kWaitS));
    STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(rig_.driver.waitPattern(QStringLiteral("\\d+:\\d\\d"), kWaitS));
    STEP(rig_.hangUp());

    STEP(zugang_.act(QStringLiteral("push button"), QStringLiteral("Anrufe"), QStringLiteral("Press")));
    STEP(rig_.driver.waitCount(QStringLiteral("Bert Kollege, Ausgehend.*"), 1, kWaitS));
    rig_.shot("04-anrufliste");
    // The row's action calls back, as its green button does.
    STEP(zugang_.actOnMatch(QStringLiteral("list item"), QStringLiteral("Bert Kollege, Ausgehend.*"),
                            QStringLiteral("Toggle")));
    STEP(rig_.driver.find(QString(), QStringLiteral("Auflegen"), kWaitS));
    STEP(rig_.driver.waitPattern(QStringLiteral("\\d+:\\d\\d"), kWaitS));
    rig_.shot("05-rueckruf-verbunden");
    STEP(rig_.hangUp());
}

QTEST_GUILESS_MAIN(TestAppA11y)
#include "tst_app_a11y.moc"
