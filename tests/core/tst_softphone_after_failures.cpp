// The Softphone's call state after an operation or the peer failed, on a scripted engine in
// virtual time: whatever failed, the calls are left in a state the user can go on from (no
// call stuck "transferring" or on hold, no forwarding or ghost left behind, the right tone,
// a network change made up), and later events of a call that is gone change nothing.
// (Provisioning that arrives during calls: tst_sip_registration.cpp, and end to end
// tst_softphone_reprovision_e2e.cpp.)

#include "call_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "core/weiterleitung.h"
#include "engine/sip_engine_interface.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using namespace std::chrono_literals;

namespace {

const QString kAnna = QStringLiteral("\"Anna\" <sip:0301234@sip.example.org>");
const QString kBert = QStringLiteral("\"Bert\" <sip:0305678@sip.example.org>");

NetworkPath wifi(const QString &gateway)
{
    return {true, NetworkPath::Wifi, {gateway}};
}

// What the phone shows of one call: state, hold and transfer flags.
QString describe(const ActiveCall &call)
{
    QString text = QStringLiteral("%1 %2").arg(call.id).arg(callStateText(call.state));
    if (call.onHold) text += QStringLiteral(" gehalten");
    if (call.transferring) text += QStringLiteral(" weiterleitend");
    return text;
}

QStringList describe(const QList<ActiveCall> &calls)
{
    QStringList out;
    for (const ActiveCall &call : calls) out << describe(call);
    return out;
}

// Two connected calls: 0 held, 1 active.
void twoConnected(CallRig &rig)
{
    rig.connectedOutgoing("0301111");
    rig.raise(mediaJson(0, true));
    rig.connectedOutgoing("0302222");
}

// A connected call 0 and a second call 1 (Bert) ringing beside it with the call-waiting tone.
void connectedAndWaiting(CallRig &rig)
{
    rig.connectedOutgoing("0301111");
    rig.raise(incomingJson(1, kBert, QStringLiteral("marimba")));
}

using Scenario = std::function<void(CallRig &)>;

} // namespace

Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(QList<kavoro::SipSettings>)

class TestSoftphoneAfterFailures : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN an operation or the peer fails in the middle of a call
    // THEN the calls end in the state listed (id, state, flags), the engine saw the listed
    // operations after the failure, and the log's last line is the one given.
    void stateIsRepaired_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QString>("lastLog");

        // The held call's party refuses to replace the active call: both calls stay as they
        // were, and swap, join and transfer work again.
        QTest::newRow("attended transfer refused") << Scenario([](CallRig &rig) {
            twoConnected(rig);
            rig.phone->weiterleitung().connectCalls();
            QVERIFY(!rig.phone->anrufe().hasTwoConnectedCalls());
            rig.engine.clearCalls();
            rig.raise(transferStatusJson(0, 603, "Decline", true));
            QVERIFY(rig.phone->anrufe().hasTwoConnectedCalls());
            rig.phone->weiterleitung().connectCalls();
        }) << QStringList{"0 CONFIRMED gehalten weiterleitend", "1 CONFIRMED weiterleitend"}
                                                   << QStringList{"ksip_call_transfer_attended"}
                                                   << "Verbinde 0301111 mit 0302222";
        // The first call was held for a second call that the stack could not create: it is
        // resumed rather than left on hold with nobody to talk to.
        QTest::newRow("second call fails to start")
            << Scenario([](CallRig &rig) {
                   rig.connectedOutgoing("0301111");
                   rig.engine.setResult("ksip_call_make", -5);
                   rig.engine.clearCalls();
                   rig.phone->anrufe().dial("0302222");
               })
            << QStringList{"0 CONFIRMED"}
            << QStringList{"ksip_call_hold", "ksip_audio_list_devices", "ksip_audio_enable", "ksip_call_make",
                           "ksip_call_unhold"}
            << "Anruf konnte nicht gestartet werden: ksip_call_make fehlgeschlagen (-5)";
        // An answer for forwarding that was refused (holding the first call failed) leaves
        // no forwarding behind: a later plain answer keeps the call.
        QTest::newRow("answer for forwarding refused") << Scenario([](CallRig &rig) {
            connectedAndWaiting(rig);
            rig.engine.queueResult("ksip_call_hold", -5);
            rig.phone->weiterleitung().answerAndForward(*callWithId(*rig.phone, 1), Weiterleitungsziel::mailbox());
            QCOMPARE(rig.engine.count("ksip_call_answer"), 0);
            rig.phone->anrufe().answer(*callWithId(*rig.phone, 1));
            rig.engine.clearCalls();
            rig.raise(stateJson(1, "CONFIRMED", true, 200, "OK", kBert));
        }) << QStringList{"0 CONFIRMED gehalten", "1 CONFIRMED"}
                                                       << QStringList{} << "Verbunden mit Bert";
        // The stack refused the hang-up: the call is gone from the phone, and when the stack
        // later reports it connected after all, it neither comes back nor is forwarded.
        QTest::newRow("hang-up refused, then the call connects") << Scenario([](CallRig &rig) {
            rig.raise(incomingJson(0, kAnna));
            rig.phone->weiterleitung().answerAndForward(*callWithId(*rig.phone, 0), Weiterleitungsziel::mailbox());
            rig.engine.setResult("ksip_call_hangup", -4);
            rig.phone->anrufe().hangup(*callWithId(*rig.phone, 0));
            rig.engine.clearCalls();
            rig.raise(stateJson(0, "CONFIRMED", true, 200, "OK", kAnna));
            rig.raise(mediaJson(0, false));
        }) << QStringList{} << QStringList{} << "Medien Gespraech 0: Audio aktiv";
    }

    void stateIsRepaired()
    {
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, operations);
        QFETCH(QString, lastLog);

        CallRig rig;
        rig.start();
        scenario(rig);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(describe(rig.phone->calls()), calls);
        QCOMPARE(rig.operations(), operations);
        QCOMPARE(rig.logLines().last(), lastLog);
    }

    // WHEN the first of two calls ends while the second still rings
    // THEN the call-waiting tone gives way to the second call's own ringtone.
    void remainingCallRingsWithItsRingtone_data()
    {
        QTest::addColumn<QString>("firstEnds"); // "remote", "user"
        QTest::newRow("the other party hangs up") << "remote";
        QTest::newRow("the user hangs up") << "user";
    }

    void remainingCallRingsWithItsRingtone()
    {
        QFETCH(QString, firstEnds);
        CallRig rig;
        rig.start();
        connectedAndWaiting(rig);
        QCOMPARE(rig.sounds->looped, QStringList{});
        QCOMPARE(rig.sounds->playing, 0);
        QCOMPARE(rig.sounds->once.size(), 1); // the call-waiting tone, every 4 s

        if (firstEnds == "user") {
            rig.phone->anrufe().hangup(*callWithId(*rig.phone, 0));
            rig.raise(stateJson(0, "DISCONNECTED", false, 200, "OK"));
        } else {
            rig.raise(stateJson(0, "DISCONNECTED", false, 200, "OK"));
        }

        QCOMPARE(describe(rig.phone->calls()), QStringList{"1 INCOMING"});
        QCOMPARE(rig.sounds->looped, QStringList{"marimba.wav"});
        QCOMPARE(rig.sounds->playing, 1);
        const qsizetype tones = rig.sounds->once.size();
        rig.advance(9s);
        QCOMPARE(rig.sounds->once.size(), tones);
        // Answered, it stops ringing.
        rig.phone->anrufe().answer(*callWithId(*rig.phone, 1));
        QCOMPARE(rig.sounds->playing, 0);
    }

    // WHEN the network changes while a call rings THEN the transports stay (the ringing
    // INVITE would be lost), and the change is made up once the call no longer rings:
    // answered, ended, or declined.
    void networkChangeIsMadeUpAfterRinging_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("answered") << "answered";
        QTest::newRow("caller gives up") << "ended";
        QTest::newRow("declined") << "declined";
    }

    void networkChangeIsMadeUpAfterRinging()
    {
        QFETCH(QString, then);
        CallRig rig;
        rig.start();
        rig.path->update(wifi("192.168.1.1"));
        rig.advance(2s);
        rig.raise(incomingJson(0, kAnna));
        rig.engine.clearCalls();

        rig.path->update(wifi("192.168.2.1"));
        rig.advance(2s);
        QVERIFY(rig.logLines().contains("Netz-Ereignis waehrend eingehendem Anruf: Verbindung bleibt"));
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0);

        if (then == "answered") {
            rig.phone->anrufe().answer(*callWithId(*rig.phone, 0));
            QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0); // still ringing until confirmed
            rig.raise(stateJson(0, "CONFIRMED", true, 200, "OK", kAnna));
        } else if (then == "ended") {
            rig.raise(stateJson(0, "DISCONNECTED", true, 487, "Request Terminated", kAnna));
        } else {
            rig.phone->anrufe().hangup(*callWithId(*rig.phone, 0));
            QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0);
            rig.raise(stateJson(0, "DISCONNECTED", true, 486, "Busy Here", kAnna));
        }
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 1);

        // Made up once: later calls and states do not repeat it.
        rig.raise(mediaJson(0, false));
        rig.raise(incomingJson(1, kBert));
        rig.raise(stateJson(1, "DISCONNECTED", true, 487, "Request Terminated", kBert));
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 1);
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneAfterFailures)
#include "tst_softphone_after_failures.moc"
