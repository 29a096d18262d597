// The real application on a virtual X server, driven through its accessibility tree as
// assistive technology would, against the local demo: sign in with a pairing code, call the
// colleague, take the colleague's call, let a dial job place its call, and find all three in
// the call list; hand ringing calls to the mailbox and to the voice agent, transfer a call to
// the second colleague, join two calls, and keep a call up past the two minutes after which
// the demo's colleague once hung up. Each step leaves a screenshot in <build>/e2e-screenshots/.
//
// The steps build on each other (one application, one account), so they run in order as
// separate test functions; a failed step prints what the window shows and skips the rest.

#include "demo_world.h"
#include "window_driver.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace testsupport;

namespace {

// Generous: CI runs this beside every other test on a loaded machine.
constexpr double kWaitS = 30;

QString screenshotDir()
{
    const QString bin = qEnvironmentVariable("KAVORO_TEST_BIN_DIR", QDir::currentPath());
    return QDir(bin).absoluteFilePath(QStringLiteral("../e2e-screenshots"));
}

} // namespace

class TestAppE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void signsInWithPairingCode();
    void callsColleagueFromDialColumn();
    void answersColleaguesCall();
    void dialJobPlacesItsCall();
    void callListShowsEveryCall();
    void forwardsRingingCallToMailbox();
    void forwardsRingingCallToAgent();
    void transfersCallToSecondColleague();
    void joinsTwoCalls();
    void longCallStaysUp();

private:
    // Every check of a step goes through here, so a failure shows the window's tree.
    bool expect(bool ok, const char *what);
    void shot(const QString &name);
    // Hangs up the call on screen and waits until the phone is idle again.
    bool hangUp();
    // The call screen shows a running duration once the call is connected.
    bool connected() { return driver_.waitPattern(QStringLiteral("\\d+:\\d\\d"), kWaitS); }
    // Dials `number` on the keypad and waits until the call is connected.
    bool callFromKeypad(const QString &number);
    // Whether `phone` took a call from `caller` (a demo peer's extension).
    static bool answeredCallFrom(Baresip &phone, const QString &caller);
    // Whether `phone` holds no call (every call it reported has closed).
    static bool idle(Baresip &phone);
    // Colleagues put together by a transfer hang up after a while (shortened here).
    bool colleaguesHangUp();

    DemoWorld world_;
    VirtualDisplay display_;
    AccessibilityBus a11y_;
    WindowDriver driver_;
    QProcess app_;
    QByteArray appOutput_;
    bool broken_ = false;
};

#define STEP(cond)                                                                                                     \
    do {                                                                                                               \
        if (!expect((cond), #cond)) QFAIL(#cond);                                                                     \
    } while (false)

bool TestAppE2e::expect(bool ok, const char *what)
{
    if (ok) return true;
    broken_ = true;
    qWarning().noquote() << "step failed:" << what << "\nwindow:\n  " + driver_.dump().join("\n  ");
    qWarning().noquote() << "application output (tail):\n" + QString::fromLocal8Bit(appOutput_.right(6000));
    shot(QStringLiteral("failed-") + QString::fromLatin1(QTest::currentTestFunction()));
    return false;
}

void TestAppE2e::shot(const QString &name)
{
    display_.screenshot(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void TestAppE2e::initTestCase()
{
    QString error;
    world_.setColleaguesTalk(std::chrono::seconds(2));
    QVERIFY2(world_.start(&error), qPrintable(error));
    QVERIFY(display_.start());
    // The world made its keyring's bus this process's session bus: the accessibility bus and
    // the application join it.
    QVERIFY(a11y_.start(display_.display()));

    app_.setProcessEnvironment(world_.windowEnvironment(display_.display()));
    app_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&app_, &QProcess::readyRead, this, [this] { appOutput_ += app_.readAll(); });
    app_.start(QStringLiteral(KAVORO_APP_BINARY), {});
    QVERIFY(app_.waitForStarted(20000));
    QVERIFY(driver_.start(display_.display()));
    QDir(screenshotDir()).removeRecursively();
}

void TestAppE2e::cleanupTestCase()
{
    if (app_.state() != QProcess::NotRunning) {
        app_.terminate();
        if (!app_.waitForFinished(15000)) {
            app_.kill();
            app_.waitForFinished(5000);
        }
    }
}

void TestAppE2e::init()
{
    if (broken_) QSKIP("an earlier step failed");
    QVERIFY2(app_.state() == QProcess::Running, appOutput_.right(4000).constData());
}

void TestAppE2e::cleanup()
{
    if (QTest::currentTestFailed()) broken_ = true;
}

bool TestAppE2e::hangUp()
{
    return driver_.press(QString(), QStringLiteral("Auflegen"), kWaitS) &&
           driver_.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS) &&
           driver_.waitText(QStringLiteral("Bereit"), kWaitS);
}

bool TestAppE2e::callFromKeypad(const QString &number)
{
    for (const QChar digit : number)
        if (!driver_.press(QStringLiteral("push button"), QStringLiteral("Taste ") + digit, kWaitS)) return false;
    return driver_.waitText(number, kWaitS) && driver_.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS) &&
           connected();
}

bool TestAppE2e::answeredCallFrom(Baresip &phone, const QString &caller)
{
    const QJsonObject established = phone.waitEvent(QStringLiteral("CALL_ESTABLISHED"), int(kWaitS * 1000));
    if (!established.value("peeruri").toString().contains(caller)) {
        qWarning() << "call established:" << established;
        return false;
    }
    return true;
}

bool TestAppE2e::idle(Baresip &phone)
{
    QSet<QString> seen;
    QSet<QString> closed;
    for (const QJsonObject &event : phone.events()) {
        const QString id = event.value("id").toString();
        if (id.isEmpty()) continue;
        seen.insert(id);
        if (event.value("type").toString() == QLatin1String("CALL_CLOSED")) closed.insert(id);
    }
    return seen == closed;
}

bool TestAppE2e::colleaguesHangUp()
{
    return QTest::qWaitFor([this] { return idle(world_.colleague()) && idle(world_.secondColleague()); },
                           int(kWaitS * 1000));
}

void TestAppE2e::signsInWithPairingCode()
{
    STEP(driver_.find(QStringLiteral("text"), QStringLiteral("Kopplungscode"), kWaitS));
    shot("01-anmelden");
    STEP(driver_.setText(QStringLiteral("Kopplungscode"), world_.pairingCode(), kWaitS));
    STEP(driver_.press(QStringLiteral("push button"), QStringLiteral("Mit Code anmelden"), kWaitS));
    // The demo's dashboard approves the code by itself; then the line registers.
    STEP(driver_.waitText(QStringLiteral("Bereit"), kWaitS));
    shot("02-bereit");
}

void TestAppE2e::callsColleagueFromDialColumn()
{
    // The keypad, as a user without a keyboard dials: the number field ignores text that
    // assistive technology sets (it follows only the user's own edits).
    for (const QChar digit : DemoWorld::kColleague)
        STEP(driver_.press(QStringLiteral("push button"), QStringLiteral("Taste ") + digit, kWaitS));
    STEP(driver_.waitText(DemoWorld::kColleague, kWaitS));
    STEP(driver_.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    // The colleague answers by himself.
    STEP(connected());
    shot("03-anruf-verbunden");
    STEP(hangUp());
    shot("04-aufgelegt");
}

void TestAppE2e::answersColleaguesCall()
{
    STEP(world_.colleagueCalls());
    STEP(driver_.find(QString(), QStringLiteral("Annehmen"), kWaitS));
    shot("05-eingehend");
    STEP(driver_.press(QString(), QStringLiteral("Annehmen"), kWaitS));
    STEP(connected());
    shot("06-angenommen");
    STEP(hangUp());
}

void TestAppE2e::dialJobPlacesItsCall()
{
    // Registered and idle, the job's call starts at once; its card stands only while a job
    // waits, so the call screen is what shows the job was dialled.
    STEP(!world_.pushDialJob().isEmpty());
    STEP(driver_.find(QString(), QStringLiteral("Auflegen"), kWaitS));
    STEP(connected());
    shot("07-waehlauftrag-verbunden");
    STEP(hangUp());
}

void TestAppE2e::callListShowsEveryCall()
{
    // The sidebar's "Anrufe" row cannot be chosen through the accessibility tree (Qt offers a
    // checkable button's toggle, and the row follows only clicks), so the phone screen's
    // "Alle anzeigen" leads to the call list.
    STEP(driver_.waitCount(QStringLiteral("Bert Kollege, Ausgehend.*"), 2, kWaitS));
    STEP(driver_.waitCount(QStringLiteral("Bert Kollege, Eingehend.*"), 1, kWaitS));
    STEP(driver_.press(QStringLiteral("push button"), QStringLiteral("Alle anzeigen"), kWaitS));
    STEP(driver_.find(QString(), QStringLiteral("Anrufliste"), kWaitS));
    // Two calls out (dialled, and the dial job's), one in, each with the colleague's name.
    STEP(driver_.waitCount(QStringLiteral("Bert Kollege, Ausgehend.*"), 2, kWaitS));
    STEP(driver_.waitCount(QStringLiteral("Bert Kollege, Eingehend.*"), 1, kWaitS));
    shot("08-anrufliste");
}

void TestAppE2e::forwardsRingingCallToMailbox()
{
    STEP(world_.colleagueCalls());
    STEP(driver_.find(QString(), QStringLiteral("An Mailbox"), kWaitS));
    shot("09-klingelt-an-mailbox");
    // Answered, then handed on: the colleague is sent to the mailbox, which takes his call.
    STEP(driver_.press(QString(), QStringLiteral("An Mailbox"), kWaitS));
    STEP(answeredCallFrom(world_.mailbox(), DemoWorld::kColleague));
    STEP(world_.kamailio().waitForLog(QRegularExpression("KREFER .*refer_to=<?sip:voicemail@localhost"), 1, 1000));
    STEP(driver_.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(driver_.waitText(QStringLiteral("Bereit"), kWaitS));
    shot("10-an-mailbox-gegeben");
}

void TestAppE2e::forwardsRingingCallToAgent()
{
    STEP(world_.colleagueCalls());
    STEP(driver_.press(QString(), QStringLiteral("An KI-Agent"), kWaitS));
    // The menu lists the demo user's voice agent, "Empfang"; it is not in the tree (a popup).
    QTest::qWait(500);
    shot("10b-an-ki-agent-menue");
    STEP(driver_.keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    STEP(answeredCallFrom(world_.agent(), DemoWorld::kColleague));
    STEP(driver_.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(driver_.waitText(QStringLiteral("Bereit"), kWaitS));
}

void TestAppE2e::transfersCallToSecondColleague()
{
    STEP(callFromKeypad(DemoWorld::kColleague));
    STEP(driver_.press(QString(), QStringLiteral("Weiterleiten"), kWaitS));
    // Its first entry, "An Rufnummer ...", by keyboard: the open menu is not in the tree.
    QTest::qWait(500);
    shot("11-weiterleiten-menue");
    STEP(driver_.keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    const QString sheet = QStringLiteral("Weiterleiten an");
    STEP(driver_.setTextIn(sheet, QStringLiteral("Rufnummer, Nebenstelle oder Name"), DemoWorld::kSecondColleague, kWaitS));
    shot("12-weiterleiten-an");
    STEP(driver_.pressIn(sheet, QStringLiteral("push button"), QStringLiteral("Weiterleiten"), kWaitS));
    // The colleague calls the second colleague, and the user's call ends.
    STEP(answeredCallFrom(world_.secondColleague(), DemoWorld::kColleague));
    STEP(driver_.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(driver_.waitText(QStringLiteral("Bereit"), kWaitS));
    shot("13-weitergeleitet");
    STEP(colleaguesHangUp());
}

void TestAppE2e::joinsTwoCalls()
{
    STEP(callFromKeypad(DemoWorld::kColleague));
    // A second call holds the first.
    STEP(driver_.press(QString(), QStringLiteral("Neuer Anruf"), kWaitS));
    const QString sheet = QStringLiteral("Zweiter Anruf");
    STEP(driver_.setTextIn(sheet, QStringLiteral("Rufnummer, Nebenstelle oder Name"), DemoWorld::kSecondColleague, kWaitS));
    STEP(driver_.pressIn(sheet, QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(answeredCallFrom(world_.secondColleague(), DemoWorld::kSipUser));
    STEP(driver_.find(QString(), QStringLiteral("Verbinden"), kWaitS));
    shot("14-zwei-anrufe");
    // The held colleague is asked to take the place of the user's call with the second one.
    STEP(driver_.press(QString(), QStringLiteral("Verbinden"), kWaitS));
    STEP(answeredCallFrom(world_.secondColleague(), DemoWorld::kColleague));
    // The user's call with the second colleague is the one replaced: it is ended on both sides.
    STEP(world_.kamailio().waitForLog(QRegularExpression("KJOINED user=" + DemoWorld::kColleague + " "), 1,
                                      int(kWaitS * 1000)));
    STEP(driver_.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(driver_.waitText(QStringLiteral("Bereit"), kWaitS));
    shot("15-verbunden");
    STEP(colleaguesHangUp());
}

void TestAppE2e::longCallStaysUp()
{
    // The demo's colleague once hung up every call after two minutes: a real wait is the only
    // way to see that he no longer does (the peer keeps its own time).
    STEP(callFromKeypad(DemoWorld::kColleague));
    QTest::qWait(125 * 1000);
    STEP(driver_.waitPattern(QStringLiteral("2:0\\d"), 5));
    STEP(driver_.find(QString(), QStringLiteral("Auflegen"), 1));
    shot("16-nach-zwei-minuten");
    STEP(hangUp());
}

QTEST_GUILESS_MAIN(TestAppE2e)
#include "tst_app_e2e.moc"
