// The Softphone with two calls and handing calls on, end to end without a screen: the
// real SIP engine registered at kamailio, baresip phones as the other parties. A second
// incoming call while one is connected (waiting tone, answer holds the first, swapping,
// hanging up resumes the held one); blind and attended transfer; a ringing call answered
// and forwarded to the service's voice agent.

#include "sip_phone_home.h"
#include "softphone_e2e_rig.h"

#include "core/anrufe.h"
#include "core/weiterleitung.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::Baresip;

namespace {
// Three phones, a registrar and the engine share a machine that CI loads with other tests:
// a transfer's steps cross every one of them, so each wait on an event has room for that.
constexpr int kLoadedWaitMs = 30000;
} // namespace

class TestSoftphoneTransferE2e : public QObject {
    Q_OBJECT

    testsupport::SipPhoneHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }
    void cleanup() { testsupport::SipPhoneHome::stopSharedEngine(); }

    // WHEN Carol calls while Anna talks to Bob THEN the waiting tone is asked for (no
    // ringtone), answering holds Bob, swapping holds Carol and resumes Bob, and when Bob's
    // call ends the held call with Carol is resumed.
    void secondIncomingCall()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob, 1000);
        Baresip *carol = s.peer(kCarol, 600);
        QVERIFY(bob && carol);
        QVERIFY2(s.dialAndConnect(kBob, *bob), qPrintable(s.dump()));
        const qint32 toBob = s.callWith(kBob)->id;

        QVERIFY(carol->command("dial", "sip:anna21@localhost"));
        QTRY_VERIFY2_WITH_TIMEOUT(s.phone->anrufe().waitingCall(), qPrintable(s.dump()), kLoadedWaitMs);
        QCOMPARE(s.phone->anrufe().waitingCall()->userPart(), kCarol);
        QCOMPARE(s.sounds->once.value(0), "Tink.wav");
        QVERIFY(s.sounds->looped.isEmpty());
        QVERIFY(!s.logLines().filter(QRegularExpression("^Anklopfen: 0305678 ")).isEmpty());

        qsizetype mark = s.media.size();
        s.phone->anrufe().answer(*s.phone->anrufe().waitingCall());
        QVERIFY(!carol->waitEvent("CALL_ESTABLISHED", kLoadedWaitMs).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.isConfirmed(kCarol), kLoadedWaitMs);
        const qint32 toCarol = s.callWith(kCarol)->id;
        QVERIFY(s.waitMediaHold(toBob, true, mark));
        QVERIFY(s.callWith(kBob)->onHold);
        QCOMPARE(s.phone->anrufe().activeCall()->id, toCarol);

        // Swapping: the active call is held first, then the held one resumed.
        mark = s.media.size();
        s.phone->anrufe().setHold(toCarol, true);
        s.phone->anrufe().setHold(toBob, false);
        QVERIFY(s.waitMediaHold(toCarol, true, mark));
        QVERIFY(s.waitMediaHold(toBob, false, mark));
        QCOMPARE(s.phone->anrufe().activeCall()->id, toBob);
        QCOMPARE(s.phone->anrufe().heldCall()->id, toCarol);

        mark = s.media.size();
        s.phone->anrufe().hangup(*s.callWith(kBob));
        QVERIFY(!bob->waitEvent("CALL_CLOSED", kLoadedWaitMs).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(s.phone->calls().size(), 1, kLoadedWaitMs);
        QVERIFY2(s.waitMediaHold(toCarol, false, mark), qPrintable(s.dump()));
        QVERIFY(!s.callWith(kCarol)->onHold);
        QCOMPARE(s.phone->anrufe().activeCall()->id, toCarol);

        s.phone->anrufe().hangup(*s.callWith(kCarol));
        QVERIFY(!carol->waitEvent("CALL_CLOSED", kLoadedWaitMs).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), kLoadedWaitMs);
        QCOMPARE(s.phone->anrufliste().size(), 2);
    }

    // WHEN Anna transfers her call with Bob to Carol THEN Bob is asked to call Carol, the
    // transfer succeeds: Carol's phone connects, and Anna's call with Bob ends. (Whether
    // the final progress report comes before the end of the call is up to the peers.)
    void blindTransfer()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob, 1000);
        Baresip *carol = s.peer(kCarol, 600);
        QVERIFY(bob && carol);
        QVERIFY2(s.dialAndConnect(kBob, *bob), qPrintable(s.dump()));

        s.phone->weiterleitung().transfer("030 5678");
        QVERIFY(s.callWith(kBob)->transferring);
        QVERIFY(s.kamailio.waitForLog(QRegularExpression("KREFER user=anna21 refer_to=<?sip:0305678@localhost"), 1,
                                      kLoadedWaitMs));
        QVERIFY(!carol->waitEvent("CALL_ESTABLISHED", kLoadedWaitMs).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), kLoadedWaitMs);
        QVERIFY(s.logLines().contains("Weiterleitung von 0301234 an 0305678 angestossen"));
    }

    // WHEN Anna, talking to Carol with Bob on hold, joins the two THEN Bob is asked (REFER)
    // to replace Anna's dialog with Carol, and he reports his progress.
    // (This baresip ends the transfer subscription without a final status when asked to
    // replace a dialog, so the test stops at what reaches the proxy.)
    void attendedTransfer()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob, 1000);
        Baresip *carol = s.peer(kCarol, 600);
        QVERIFY(bob && carol);
        QVERIFY2(s.dialAndConnect(kBob, *bob), qPrintable(s.dump()));
        const qint32 toBob = s.callWith(kBob)->id;
        // A second call holds the first.
        QVERIFY2(s.dialAndConnect(kCarol, *carol), qPrintable(s.dump()));
        QVERIFY(s.waitMediaHold(toBob, true));
        QVERIFY(s.phone->anrufe().hasTwoConnectedCalls());

        s.phone->weiterleitung().connectCalls();
        QVERIFY(s.logLines().contains("Verbinde 0301234 mit 0305678"));
        QVERIFY(s.callWith(kBob)->transferring && s.callWith(kCarol)->transferring);
        // To Bob, naming Carol and Anna's dialog with her.
        QVERIFY(s.kamailio.waitForLog(
            QRegularExpression("KREFER user=anna21 refer_to=<?sip:0305678@localhost[^ ]*[?&]Replaces="), 1,
            kLoadedWaitMs));
        // Bob accepts the request and reports his progress.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !s.logLines().filter(QRegularExpression("^Weiterleitung von 0301234: 1\\d\\d ")).isEmpty(),
            qPrintable(s.dump()), kLoadedWaitMs);

        for (const ActiveCall &call : s.phone->calls()) s.phone->anrufe().hangup(call);
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), kLoadedWaitMs);
    }

    // WHEN Anna forwards Bob's ringing call to the voice agent the service lists THEN the
    // call is answered, Bob is sent on to the agent's number, and the agent's phone
    // connects with him.
    void forwardToVoiceAgent()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob, 1000);
        Baresip *agent = s.peer(kAgent, 600);
        QVERIFY(bob && agent);
        // As the forwarding menu does when it opens.
        s.phone->vertretung().load();
        QTRY_VERIFY_WITH_TIMEOUT(!s.phone->vertretung().agenten().isEmpty(), kLoadedWaitMs);
        const VoiceAgentZiel empfang = s.phone->vertretung().agenten().first();
        QCOMPARE(empfang.name, "Empfang");

        QVERIFY(bob->command("dial", "sip:anna21@localhost"));
        QTRY_VERIFY2_WITH_TIMEOUT(s.phone->anrufe().ringingCall(), qPrintable(s.dump()), kLoadedWaitMs);
        s.phone->weiterleitung().answerAndForward(*s.phone->anrufe().ringingCall(),
                                                  Weiterleitungsziel::zuAgent(empfang));

        QVERIFY(!agent->waitEvent("CALL_ESTABLISHED", kLoadedWaitMs).isEmpty());
        QVERIFY(s.kamailio.waitForLog(QRegularExpression("KREFER user=anna21 refer_to=<?sip:0309999@localhost"), 1,
                                      kLoadedWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), kLoadedWaitMs);
        QVERIFY(s.logLines().contains("Anruf von 0301234 wird angenommen und an Empfang gegeben"));
        QVERIFY(s.logLines().contains("Gespraech mit 0301234 an Empfang weitergegeben"));
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneTransferE2e)
#include "tst_softphone_transfer_e2e.moc"
