// The real application on a virtual X server, driven through its accessibility tree as
// assistive technology would, against the local demo: sign in with a pairing code, call the
// colleague, take the colleague's call, let a dial job place its call, and find all three in
// the call list; hand ringing calls to the mailbox and to the voice agent, transfer a call to
// the second colleague, join two calls, and keep a call up past the two minutes after which
// the demo's colleague once hung up. Each step leaves a screenshot in <build>/e2e-screenshots/.
//
// The steps build on each other (one application, one account), so they run in order as
// separate test functions; a failed step prints what the window shows and skips the rest.

#include "demo_app_rig.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace testsupport;

namespace {

constexpr double kWaitS = kDemoWaitS;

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
    // The call screen shows a running duration once the call is connected.
    bool connected() { return rig_.driver.waitPattern(QStringLiteral("\\d+:\\d\\d"), kWaitS); }
    // Dials `number` on the keypad and waits until the call is connected.
    bool callFromKeypad(const QString &number);
    // Whether `phone` took a call from `caller` (a demo peer's extension).
    static bool answeredCallFrom(Baresip &phone, const QString &caller);
    // Whether `phone` holds no call (every call it reported has closed).
    static bool idle(Baresip &phone);
    // Colleagues put together by a transfer hang up after a while (shortened here).
    bool colleaguesHangUp();

    DemoAppRig rig_{QStringLiteral("e2e-screenshots")};
};

void TestAppE2e::initTestCase()
{
    QVERIFY(rig_.start(this, [](DemoWorld &world) { world.setColleaguesTalk(std::chrono::seconds(2)); }));
}

void TestAppE2e::cleanupTestCase()
{
    rig_.stop();
}

void TestAppE2e::init()
{
    if (rig_.broken()) QSKIP("an earlier step failed");
    QVERIFY2(rig_.running(), rig_.output.right(4000).constData());
}

void TestAppE2e::cleanup()
{
    rig_.noteResult();
}

bool TestAppE2e::callFromKeypad(const QString &number)
{
    for (const QChar digit : number)
        if (!rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Taste ") + digit, kWaitS)) return false;
    return rig_.driver.waitText(number, kWaitS) &&
           rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS) && connected();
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
    return QTest::qWaitFor([this] { return idle(rig_.world.colleague()) && idle(rig_.world.secondColleague()); },
                           int(kWaitS * 1000));
}

void TestAppE2e::signsInWithPairingCode()
{
    STEP(rig_.driver.find(QStringLiteral("text"), QStringLiteral("Kopplungscode"), kWaitS));
    rig_.shot("01-anmelden");
    STEP(rig_.driver.setText(QStringLiteral("Kopplungscode"), rig_.world.pairingCode(), kWaitS));
    STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Mit Code anmelden"), kWaitS));
    // The demo's dashboard approves the code by itself; then the line registers.
    STEP(rig_.driver.waitText(QStringLiteral("Bereit"), kWaitS));
    rig_.shot("02-bereit");
}

void TestAppE2e::callsColleagueFromDialColumn()
{
    // The keypad, as a user without a keyboard dials: the number field ignores text that
    // assistive technology sets (it follows only the user's own edits).
    for (const QChar digit : DemoWorld::kColleague)
        STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Taste ") + digit, kWaitS));
    STEP(rig_.driver.waitText(DemoWorld::kColleague, kWaitS));
    STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    // The colleague answers by himself.
    STEP(connected());
    rig_.shot("03-anruf-verbunden");
    STEP(rig_.hangUp());
    rig_.shot("04-aufgelegt");
}

void TestAppE2e::answersColleaguesCall()
{
    STEP(rig_.world.colleagueCalls());
    STEP(rig_.driver.find(QString(), QStringLiteral("Annehmen"), kWaitS));
    rig_.shot("05-eingehend");
    STEP(rig_.driver.press(QString(), QStringLiteral("Annehmen"), kWaitS));
    STEP(connected());
    rig_.shot("06-angenommen");
    STEP(rig_.hangUp());
}

void TestAppE2e::dialJobPlacesItsCall()
{
    // Registered and idle, the job's call starts at once; its card stands only while a job
    // waits, so the call screen is what shows the job was dialled.
    STEP(!rig_.world.pushDialJob().isEmpty());
    STEP(rig_.driver.find(QString(), QStringLiteral("Auflegen"), kWaitS));
    STEP(connected());
    rig_.shot("07-waehlauftrag-verbunden");
    STEP(rig_.hangUp());
}

void TestAppE2e::callListShowsEveryCall()
{
    // The sidebar's "Anrufe" row cannot be chosen through the accessibility tree (Qt offers a
    // checkable button's toggle, and the row follows only clicks), so the phone screen's
    // "Alle anzeigen" leads to the call list.
    STEP(rig_.driver.waitCount(QStringLiteral("Bert Kollege, Ausgehend.*"), 2, kWaitS));
    STEP(rig_.driver.waitCount(QStringLiteral("Bert Kollege, Eingehend.*"), 1, kWaitS));
    STEP(rig_.driver.press(QStringLiteral("push button"), QStringLiteral("Alle anzeigen"), kWaitS));
    STEP(rig_.driver.find(QString(), QStringLiteral("Anrufliste"), kWaitS));
    // Two calls out (dialled, and the dial job's), one in, each with the colleague's name.
    STEP(rig_.driver.waitCount(QStringLiteral("Bert Kollege, Ausgehend.*"), 2, kWaitS));
    STEP(rig_.driver.waitCount(QStringLiteral("Bert Kollege, Eingehend.*"), 1, kWaitS));
    rig_.shot("08-anrufliste");
}

void TestAppE2e::forwardsRingingCallToMailbox()
{
    STEP(rig_.world.colleagueCalls());
    STEP(rig_.driver.find(QString(), QStringLiteral("An Mailbox"), kWaitS));
    rig_.shot("09-klingelt-an-mailbox");
    // Answered, then handed on: the colleague is sent to the mailbox, which takes his call.
    STEP(rig_.driver.press(QString(), QStringLiteral("An Mailbox"), kWaitS));
    STEP(answeredCallFrom(rig_.world.mailbox(), DemoWorld::kColleague));
    STEP(rig_.world.kamailio().waitForLog(QRegularExpression("KREFER .*refer_to=<?sip:voicemail@localhost"), 1, 1000));
    STEP(rig_.driver.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(rig_.driver.waitText(QStringLiteral("Bereit"), kWaitS));
    rig_.shot("10-an-mailbox-gegeben");
}

void TestAppE2e::forwardsRingingCallToAgent()
{
    STEP(rig_.world.colleagueCalls());
    STEP(rig_.driver.press(QString(), QStringLiteral("An KI-Agent"), kWaitS));
    // The menu lists the demo user's voice agent, "Empfang"; it is not in the tree (a popup).
    STEP(rig_.driver.waitPopup(kWaitS));
    rig_.shot("10b-an-ki-agent-menue");
    STEP(rig_.driver.keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    STEP(answeredCallFrom(rig_.world.agent(), DemoWorld::kColleague));
    STEP(rig_.driver.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(rig_.driver.waitText(QStringLiteral("Bereit"), kWaitS));
}

void TestAppE2e::transfersCallToSecondColleague()
{
    STEP(callFromKeypad(DemoWorld::kColleague));
    STEP(rig_.driver.press(QString(), QStringLiteral("Weiterleiten"), kWaitS));
    // Its first entry, "An Rufnummer ...", by keyboard: the open menu is not in the tree.
    STEP(rig_.driver.waitPopup(kWaitS));
    rig_.shot("11-weiterleiten-menue");
    STEP(rig_.driver.keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    const QString sheet = QStringLiteral("Weiterleiten an");
    STEP(rig_.driver.setTextIn(sheet, QStringLiteral("Rufnummer, Nebenstelle oder Name"), DemoWorld::kSecondColleague,
                               kWaitS));
    rig_.shot("12-weiterleiten-an");
    STEP(rig_.driver.pressIn(sheet, QStringLiteral("push button"), QStringLiteral("Weiterleiten"), kWaitS));
    // The colleague calls the second colleague, and the user's call ends.
    STEP(answeredCallFrom(rig_.world.secondColleague(), DemoWorld::kColleague));
    STEP(rig_.driver.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(rig_.driver.waitText(QStringLiteral("Bereit"), kWaitS));
    rig_.shot("13-weitergeleitet");
    STEP(colleaguesHangUp());
}

void TestAppE2e::joinsTwoCalls()
{
    STEP(callFromKeypad(DemoWorld::kColleague));
    // A second call holds the first.
    STEP(rig_.driver.press(QString(), QStringLiteral("Neuer Anruf"), kWaitS));
    const QString sheet = QStringLiteral("Zweiter Anruf");
    STEP(rig_.driver.setTextIn(sheet, QStringLiteral("Rufnummer, Nebenstelle oder Name"), DemoWorld::kSecondColleague,
                               kWaitS));
    STEP(rig_.driver.pressIn(sheet, QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(answeredCallFrom(rig_.world.secondColleague(), DemoWorld::kSipUser));
    STEP(rig_.driver.find(QString(), QStringLiteral("Verbinden"), kWaitS));
    rig_.shot("14-zwei-anrufe");
    // The held colleague is asked to take the place of the user's call with the second one.
    STEP(rig_.driver.press(QString(), QStringLiteral("Verbinden"), kWaitS));
    STEP(answeredCallFrom(rig_.world.secondColleague(), DemoWorld::kColleague));
    // The user's call with the second colleague is the one replaced: it is ended on both sides.
    STEP(rig_.world.kamailio().waitForLog(QRegularExpression("KJOINED user=" + DemoWorld::kColleague + " "), 1,
                                          int(kWaitS * 1000)));
    STEP(rig_.driver.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kWaitS));
    STEP(rig_.driver.waitText(QStringLiteral("Bereit"), kWaitS));
    rig_.shot("15-verbunden");
    STEP(colleaguesHangUp());
}

void TestAppE2e::longCallStaysUp()
{
    // The demo's colleague once hung up every call after two minutes: a real wait is the only
    // way to see that he no longer does (the peer keeps its own time).
    STEP(callFromKeypad(DemoWorld::kColleague));
    QTest::qWait(125 * 1000);
    // Past two minutes, however long the wait took on a busy machine.
    STEP(rig_.driver.waitPattern(QStringLiteral("[2-9]:[0-5]\\d"), 5));
    STEP(rig_.driver.find(QString(), QStringLiteral("Auflegen"), 1));
    rig_.shot("16-nach-zwei-minuten");
    STEP(rig_.hangUp());
}

QTEST_GUILESS_MAIN(TestAppE2e)
#include "tst_app_e2e.moc"
