// The Softphone's call operations on a scripted engine: dialling (cleaning, refusals,
// capacity), the caller-ID and dial-job headers, a failed start, answering (also while
// another call is connected), hanging up, hold, mute across media changes, DTMF and the
// call queries.

#include "call_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

namespace {

// What exists before the second call is dialled.
enum class Vorher { Nichts, Verbunden, NurGehalten, Klingelt, Waehlt, WirdPlatziert, FruehOutgoing, ZweiAnrufe };

} // namespace

// Runs the phone's call operations against a recording engine double, so the tests need neither
// network nor sound device. A test, or a data row of it, builds a fresh CallRig, gets its
// Softphone from start(), and brings calls into position by dialling or by raising JSON reports as
// the engine would. Results queued for an operation must be set before the call under test; a
// negative one means failure. The outcome is then read from three places: the recorded engine
// operations, the phone's call list and the activity log. Many tests call clearCalls() between
// setup and the step under test, so that counts cover that step alone.
Q_DECLARE_METATYPE(Vorher)
Q_DECLARE_METATYPE(kavoro::AusgehendeRufnummer)

class TestSoftphoneCalls : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

    // Returns the arguments of one recorded call of the operation, the latest one for a negative
    // index. An operation that never ran gives an empty list, so a comparison with real arguments
    // fails instead of reading past the end. A non-negative index must lie within the recorded
    // calls.
    static QVariantList argsOf(const CallRig &rig, const QString &operation, int index = -1)
    {
        const auto calls = rig.engine.callsOf(operation);
        if (calls.isEmpty()) return {};
        return (index < 0 ? calls.last() : calls.at(index)).arguments;
    }

private slots:
    // Qt Test runs this once before the other tests and skips them all if it fails. The home is a
    // member, so it outlives every rig built in the tests.
    void initTestCase() { QVERIFY(home_.start()); }

    void dialCleaningAndRefusals_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("expectedUri"); // empty: no call
        QTest::addColumn<QStringList>("expectedLog");

        // The space, slash, hyphen and tab all go: "0711 / 123-45\t6" becomes 0711123456, in the
        // URI as well as in the log.
        QTest::newRow("spaces slashes hyphens")
            << "0711 / 123-45\t6" << true << "sip:0711123456@sip.example.org" << QStringList{"Rufe 0711123456 an"};
        // A bare # is not allowed in the user part of a SIP URI and is sent as %23; the asterisk
        // is allowed and stays. The log keeps the readable form.
        QTest::newRow("hash escaped in the user part")
            << "*31#" << true << "sip:*31%23@sip.example.org" << QStringList{"Rufe *31# an"};
        // Cleaning leaves nothing to dial here. This ends silently, as does dialling while
        // unregistered, whereas undiallable characters produce a log line.
        QTest::newRow("nothing but separators") << " - / " << true << "" << QStringList{};
        QTest::newRow("not registered") << "0301234" << false << "" << QStringList{};
        // Letters survive the cleaning but never reach a SIP URI.
        QTest::newRow("letters refused") << "0800-FLOWERS" << true << ""
                                         << QStringList{"Anruf konnte nicht gestartet werden: Rufnummer enthaelt "
                                                        "nicht waehlbare Zeichen (0800-FLOWERS)"};
        // A semicolon would start a URI parameter and change the meaning of the address. The input
        // is refused as a whole, not stripped down to 123, and the message quotes it as typed.
        QTest::newRow("uri parameters refused")
            << "123;maddr=evil.example" << true << ""
            << QStringList{"Anruf konnte nicht gestartet werden: Rufnummer "
                           "enthaelt nicht waehlbare Zeichen (123;maddr=evil.example)"};
    }

    void dialCleaningAndRefusals()
    {
        QFETCH(QString, typed);
        QFETCH(bool, registered);
        QFETCH(QString, expectedUri);
        QFETCH(QStringList, expectedLog);

        CallRig rig;
        Softphone &phone = rig.start(registered);
        // Starting the phone may already write to the log. Remembering the lines so far lets the
        // last comparison look only at what dial() added.
        const QStringList before = rig.logLines();
        phone.anrufe().dial(typed);

        if (expectedUri.isEmpty()) {
            QCOMPARE(rig.engine.count("ksip_call_make"), 0);
            QVERIFY(phone.calls().isEmpty());
            // Comparing the whole operation list is stricter than the count above: a refusal must
            // come before any other engine step too, such as holding a call.
            QCOMPARE(rig.operations(), QStringList{});
        } else {
            // A user's call with the standard caller ID carries no header text at all.
            QCOMPARE(argsOf(rig, "ksip_call_make"), (QVariantList{0, expectedUri, QString()}));
            QCOMPARE(phone.calls().size(), 1);
            QCOMPARE(phone.calls().first().state, CallState::Calling);
            QCOMPARE(phone.calls().first().remoteUri, expectedUri);
            QVERIFY(!phone.calls().first().incoming);
        }
        QCOMPARE(rig.logLines().mid(before.size()), expectedLog);
    }

    // WHEN a second call is dialled
    // THEN it is placed only when every call is connected and none rings, and a connected
    // call is held first.
    void dialCapacity_data()
    {
        // Each row names the situation before the second dial, whether that dial goes through, and
        // whether it has to hold a call first. Only "one connected call" needs the hold; a call
        // already held is left as it is.
        QTest::addColumn<Vorher>("vorher");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<bool>("holdsFirst");

        QTest::newRow("no call") << Vorher::Nichts << true << false;
        QTest::newRow("one connected call") << Vorher::Verbunden << true << true;
        QTest::newRow("only a held call") << Vorher::NurGehalten << true << false;
        QTest::newRow("a ringing call") << Vorher::Klingelt << false << false;
        QTest::newRow("a call still dialling") << Vorher::Waehlt << false << false;
        QTest::newRow("a call the engine is still placing") << Vorher::WirdPlatziert << false << false;
        QTest::newRow("an outgoing call in early media") << Vorher::FruehOutgoing << false << false;
        QTest::newRow("two calls") << Vorher::ZweiAnrufe << false << false;
    }

    void dialCapacity()
    {
        QFETCH(Vorher, vorher);
        QFETCH(bool, placed);
        QFETCH(bool, holdsFirst);

        CallRig rig;
        Softphone &phone = rig.start();
        switch (vorher) {
        case Vorher::Nichts: break;
        case Vorher::Verbunden: rig.connectedOutgoing(); break;
        case Vorher::NurGehalten: phone.anrufe().setHold(rig.connectedOutgoing(), true); break;
        case Vorher::Klingelt: rig.raise(incomingJson(40, "<sip:0309999@sip.example.org>")); break;
        case Vorher::Waehlt: phone.anrufe().dial("0301234"); break;
        case Vorher::WirdPlatziert:
            // The engine keeps its answer back, so the first call has no identifier and is not yet
            // in calls(). The phone must still count it, or a second dial would slip through while
            // the list looks empty.
            rig.engine.holdMakes = true;
            phone.anrufe().dial("0301234");
            QVERIFY(rig.engine.makeHeld());
            break;
        // The 180 report moves the call on from dialling to early media, but nobody has picked up,
        // so it blocks a second call just as before.
        case Vorher::FruehOutgoing:
            phone.anrufe().dial("0301234");
            rig.raise(stateJson(phone.calls().first().id, "EARLY", false, 180, "Ringing"));
            break;
        // Dialling the second number puts the first call on hold, which leaves one held and one
        // active call. A third must then be refused although both are connected.
        case Vorher::ZweiAnrufe:
            rig.connectedOutgoing("0301111");
            rig.connectedOutgoing("0302222");
            break;
        }
        // Taken after the setup, because the rows start from different sizes: one connected call
        // goes from 1 to 2, two calls stay at 2, and a call still being placed stays at 0.
        const qsizetype callsBefore = phone.calls().size();
        // The setup itself may have dialled or held. Without this, the "only a held call" row
        // would count its own hold and fail the check for zero holds.
        rig.engine.clearCalls();

        // Asked before dialling, since the dial changes the answer. The query and dial() must
        // agree in every row.
        QCOMPARE(phone.anrufe().canPlaceCall(), placed);
        phone.anrufe().dial("0305555");

        QCOMPARE(rig.engine.count("ksip_call_make"), placed ? 1 : 0);
        QCOMPARE(rig.engine.count("ksip_call_hold"), holdsFirst ? 1 : 0);
        QCOMPARE(phone.calls().size(), callsBefore + (placed ? 1 : 0));
        if (holdsFirst) {
            // The hold must reach the engine before the new call does. indexOf() gives -1 for a
            // missing operation, which would pass this comparison; the counts above have already
            // shown that both are there.
            QVERIFY(rig.operations().indexOf("ksip_call_hold") < rig.operations().indexOf("ksip_call_make"));
            QVERIFY(phone.calls().first().onHold);
            QCOMPARE(phone.anrufe().heldCall()->id, phone.calls().first().id);
        }
    }

    // A failed hold stops the dial: the hold is the only engine operation, no second call appears,
    // and the first keeps running without being marked as held.
    void holdFailureKeepsTheSecondCallUnplaced()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 first = rig.connectedOutgoing();
        rig.engine.clearCalls();
        rig.engine.queueResult("ksip_call_hold", -5);

        phone.anrufe().dial("0305555");

        QCOMPARE(rig.operations(), QStringList{"ksip_call_hold"});
        QCOMPARE(phone.calls().size(), 1);
        QVERIFY(!callWithId(phone, first)->onHold);
        QCOMPARE(rig.logLines().last(), "Halten vor zweitem Anruf fehlgeschlagen: ksip_call_hold fehlgeschlagen (-5)");
    }

    // A caller ID the service does not offer (no provisioning status here) falls back to
    // the standard number before the call is placed.
    void withdrawnCallerIdFallsBackToStandard_data()
    {
        QTest::addColumn<AusgehendeRufnummer>("chosen");
        QTest::newRow("anonymous") << AusgehendeRufnummer::anonym();
        QTest::newRow("provisioned number") << AusgehendeRufnummer::rufnummerMit("pn-17", "+49301234");
    }

    // dial() itself drops the withdrawn choice and goes on with the call, so the setting is
    // changed for later calls too, not just bypassed for this one.
    void withdrawnCallerIdFallsBackToStandard()
    {
        QFETCH(AusgehendeRufnummer, chosen);
        CallRig rig;
        Softphone &phone = rig.start();
        phone.setAusgehendeRufnummer(chosen);

        phone.anrufe().dial("0301234");

        QCOMPARE(phone.ausgehendeRufnummer(), AusgehendeRufnummer::standard());
        QVERIFY(argsOf(rig, "ksip_call_make").value(2).toString().isEmpty());
        // The last two lines are compared in order: the fallback is logged first, then the call.
        QCOMPARE(rig.logLines().mid(rig.logLines().size() - 2),
                 (QStringList{"Ausgehende Rufnummer nicht mehr freigegeben, Standard", "Rufe 0301234 an"}));
    }

    // WHEN the engine answers a call being placed only later, THEN the call appears with
    // the identifier it got, before the reports the bridge raised while placing it; a
    // refused call leaves no call behind and the next one can be placed.
    void placedCallAppearsWithItsIdentifier_data()
    {
        // The result of placing a call carries two meanings: zero or more is the new call's
        // identifier, here 6, and a negative number is an error code.
        QTest::addColumn<int>("result");
        QTest::newRow("placed") << 6;
        QTest::newRow("refused") << -5;
    }

    void placedCallAppearsWithItsIdentifier()
    {
        QFETCH(int, result);
        CallRig rig;
        Softphone &phone = rig.start();
        rig.engine.holdMakes = true;
        rig.engine.queueResult("ksip_call_make", result);
        // This report for call 6 arrives while the call is still being placed, before the phone
        // knows the number 6. It must be kept and applied later, not dropped as belonging to an
        // unknown call.
        if (result >= 0) rig.engine.raiseDuring("ksip_call_make", stateJson(result, "EARLY", false, 180, "Ringing"));

        phone.anrufe().dial("0305555");
        // Gives anything queued a chance to run, so that the empty list below shows the phone is
        // waiting for the engine and not merely for the event loop.
        QCoreApplication::processEvents();
        QVERIFY(phone.calls().isEmpty());
        QVERIFY(!phone.anrufe().canPlaceCall());

        // The result is handled within this call: the checks that follow look at the list and the
        // log without running the event loop.
        rig.engine.finishHeldMake();
        if (result < 0) {
            QVERIFY(phone.calls().isEmpty());
            QCOMPARE(rig.logLines().last(), "Anruf konnte nicht gestartet werden: ksip_call_make fehlgeschlagen (-5)");
            QVERIFY(phone.anrufe().canPlaceCall());
            return;
        }
        QCOMPARE(phone.calls().size(), 1);
        QCOMPARE(phone.calls().first().id, result);
        // The call shows up as Calling first. The early report is applied only once events are
        // processed, which the waiting comparison below does, and it updates the same entry
        // instead of adding a second.
        QCOMPARE(phone.calls().first().state, CallState::Calling);
        QTRY_COMPARE(phone.calls().first().state, CallState::Early);
        QCOMPARE(phone.calls().size(), 1);
    }

    void failedStart_data()
    {
        QTest::addColumn<bool>("otherCall");
        QTest::newRow("only call: sound device off again") << false;
        QTest::newRow("another call: sound device stays") << true;
    }

    void failedStart()
    {
        QFETCH(bool, otherCall);
        CallRig rig;
        Softphone &phone = rig.start();
        // The other call is held beforehand, so the dial has nothing to hold and goes straight to
        // the failing start.
        if (otherCall) phone.anrufe().setHold(rig.connectedOutgoing(), true);
        rig.engine.clearCalls();
        rig.engine.queueResult("ksip_call_make", -3);

        phone.anrufe().dial("0305555");

        QCOMPARE(phone.calls().size(), otherCall ? 1 : 0);
        QCOMPARE(rig.logLines().last(), "Anruf konnte nicht gestartet werden: ksip_call_make fehlgeschlagen (-3)");
        const auto offs = rig.engine.callsOf("ksip_audio_enable");
        // The sound device counts as switched off when the last recorded enable call has the
        // argument false. That must be so exactly when no other call remains; with a held call
        // left, the last one must not be false, or there may be none at all.
        QCOMPARE(!offs.isEmpty() && offs.last().arguments == QVariantList{false}, !otherCall);
    }

    // WHEN a ringing call is answered
    // THEN a connected call is held first; when that hold fails the ringing call is not
    // answered (the first caller would otherwise hear the second conversation).
    void answer_data()
    {
        QTest::addColumn<bool>("firstConnected");
        QTest::addColumn<int>("holdResult");
        QTest::addColumn<int>("answerResult");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("lastLog");

        QTest::newRow("only call") << false << 0 << 0 << true << "Anruf angenommen";
        QTest::newRow("while connected") << true << 0 << 0 << true << "Anruf angenommen";
        QTest::newRow("hold of the first fails")
            << true << -5 << 0 << false << "Halten vor Annahme fehlgeschlagen: ksip_call_hold fehlgeschlagen (-5)";
        QTest::newRow("answer fails") << false << 0 << -4 << false
                                      << "Annahme fehlgeschlagen: ksip_call_answer fehlgeschlagen (-4)";
    }

    // Answering only sends the request. The call stays a ringing one until the engine reports it
    // as connected, and no such report is raised here, so the last check holds for the successful
    // rows too.
    void answer()
    {
        QFETCH(bool, firstConnected);
        QFETCH(int, holdResult);
        QFETCH(int, answerResult);
        QFETCH(bool, answered);
        QFETCH(QString, lastLog);

        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 first = firstConnected ? rig.connectedOutgoing() : -1;
        rig.raise(incomingJson(9, "\"Erika\" <sip:0309999@sip.example.org>"));
        rig.engine.clearCalls();
        // Withdrawn notifications are recorded from the start of the rig; clearing them makes sure
        // that "incoming-9" below comes from answer().
        rig.center->removed.clear();
        rig.engine.queueResult("ksip_call_hold", holdResult);
        rig.engine.queueResult("ksip_call_answer", answerResult);

        phone.anrufe().answer(*callWithId(phone, 9));

        QCOMPARE(rig.logLines().last(), lastLog);
        // Without a connected call there is nothing to hold, so answering goes ahead. In "answer
        // fails" this is true and the engine is asked once with 200; in "hold of the first fails"
        // it is false and the engine is never asked.
        const bool holdOk = !firstConnected || holdResult == 0;
        QCOMPARE(rig.engine.count("ksip_call_answer"), holdOk ? 1 : 0);
        if (holdOk) QCOMPARE(argsOf(rig, "ksip_call_answer"), (QVariantList{9, 200}));
        if (firstConnected) QCOMPARE(callWithId(phone, first)->onHold, holdResult == 0);
        // The notification is withdrawn only after a successful answer. After a failure it has to
        // stay, because the user can still take the call.
        QCOMPARE(rig.center->removed.contains("incoming-9"), answered);
        // The ringing call is still offered whenever it was not answered.
        QVERIFY(callWithId(phone, 9)->isRingingIncoming());
    }

    // Neither an outgoing call nor an incoming one already connected can be answered. The empty
    // operation list also rules out that a call was put on hold on the way.
    void answerIgnoresCallsThatDoNotRing()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 outgoing = rig.connectedOutgoing();
        rig.raise(incomingJson(9, "<sip:0309999@sip.example.org>"));
        rig.raise(stateJson(9, "CONFIRMED", true));
        rig.engine.clearCalls();

        phone.anrufe().answer(*callWithId(phone, outgoing));
        phone.anrufe().answer(*callWithId(phone, 9));

        QCOMPARE(rig.operations(), QStringList{});
    }

    // The status code depends on the call: an incoming one that still rings is declined with 486
    // (Busy Here), anything else ends with 200.
    void hangup_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("ringing incoming call is declined busy") << "ringing" << 486;
        QTest::newRow("outgoing call still ringing far away") << "calling" << 200;
        QTest::newRow("connected call") << "connected" << 200;
    }

    void hangup()
    {
        QFETCH(QString, which);
        QFETCH(int, expectedCode);
        CallRig rig;
        Softphone &phone = rig.start();
        qint32 id = 9;
        if (which == "ringing") {
            rig.raise(incomingJson(9, "<sip:0309999@sip.example.org>"));
        } else if (which == "calling") {
            phone.anrufe().dial("0301234");
            id = phone.calls().first().id;
            rig.raise(stateJson(id, "EARLY", false, 180, "Ringing"));
        } else {
            id = rig.connectedOutgoing();
        }

        phone.anrufe().hangup(*callWithId(phone, id));

        QCOMPARE(argsOf(rig, "ksip_call_hangup"), (QVariantList{id, expectedCode}));
        // After a successful request the call stays in the list, marked as ended by the user. Only
        // a failed request removes it at once, as the next test shows.
        QVERIFY(callWithId(phone, id)->endedByUser);
    }

    // WHEN the bridge refuses to hang up
    // THEN the call goes locally, with its notification, and a held call left alone resumes.
    void failedHangupCleansUpLocally()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 first = rig.connectedOutgoing("0301111");
        // Connecting the second call holds the first, which the next check confirms; the automatic
        // resume below depends on it.
        const qint32 second = rig.connectedOutgoing("0302222");
        QVERIFY(callWithId(phone, first)->onHold);
        rig.engine.clearCalls();
        rig.engine.queueResult("ksip_call_hangup", -4);

        phone.anrufe().hangup(*callWithId(phone, second));

        QVERIFY(!callWithId(phone, second));
        // The withdrawal is requested under the "incoming-" name even though this call was
        // outgoing, so the cleanup does not depend on the direction.
        QVERIFY(rig.center->removed.contains(QString("incoming-%1").arg(second)));
        QCOMPARE(argsOf(rig, "ksip_call_unhold"), QVariantList{first});
        QVERIFY(!callWithId(phone, first)->onHold);
        QVERIFY(rig.logLines().contains("Auflegen fehlgeschlagen: ksip_call_hangup fehlgeschlagen (-4)"));
        // No call-list entry for a call that did not end through the bridge.
        QVERIFY(phone.anrufliste().isEmpty());
    }

    void holdAndResume()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 id = rig.connectedOutgoing();

        phone.anrufe().setHold(id, true);
        QVERIFY(callWithId(phone, id)->onHold);
        QCOMPARE(argsOf(rig, "ksip_call_hold"), QVariantList{id});

        // A queued result serves one call only. The first resume fails and the call stays marked
        // as held; the second, with nothing queued, succeeds.
        rig.engine.queueResult("ksip_call_unhold", -5);
        phone.anrufe().setHold(id, false);
        QVERIFY(callWithId(phone, id)->onHold);
        QCOMPARE(rig.logLines().last(), "Zurueckholen fehlgeschlagen: ksip_call_unhold fehlgeschlagen (-5)");

        phone.anrufe().setHold(id, false);
        QVERIFY(!callWithId(phone, id)->onHold);
    }

    // A muted call was audible again after hold and resume, or after new media.
    void muteSurvivesHoldResumeAndMedia()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 id = rig.connectedOutgoing();
        phone.anrufe().toggleMute();
        QVERIFY(callWithId(phone, id)->muted);
        // Removes the mute sent by toggleMute() itself, so that only the repeated ones are counted
        // below.
        rig.engine.clearCalls();

        phone.anrufe().setHold(id, true);
        rig.raise(mediaJson(id, true));
        phone.anrufe().setHold(id, false);
        rig.raise(mediaJson(id, false));
        rig.raise(stateJson(id, "CONFIRMED", false)); // a re-INVITE completed

        QVERIFY(callWithId(phone, id)->muted);
        const auto mutes = rig.engine.callsOf("ksip_call_set_mute");
        // Five steps follow the clearing: hold, media report, resume, media report and state
        // report. Five mute calls are expected for them, and each must carry true.
        QCOMPARE(mutes.size(), 5);
        for (const auto &mute : mutes) QCOMPARE(mute.arguments, (QVariantList{id, true}));

        // Unmuted, nothing is muted again behind the user's back.
        phone.anrufe().toggleMute();
        // From here on no mute call may occur at all, not even one with false.
        rig.engine.clearCalls();
        phone.anrufe().setHold(id, true);
        rig.raise(mediaJson(id, true));
        QCOMPARE(rig.engine.count("ksip_call_set_mute"), 0);
        QVERIFY(!callWithId(phone, id)->muted);
    }

    // Without a call the toggle does nothing. A lone ringing call is the current one and can be
    // muted before it is answered; when the engine refuses, the flag stays off, so the next toggle
    // tries to mute again.
    void toggleMuteTakesTheCurrentCall()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        phone.anrufe().toggleMute();
        QCOMPARE(rig.engine.count("ksip_call_set_mute"), 0);

        rig.raise(incomingJson(9, "<sip:0309999@sip.example.org>"));
        rig.engine.queueResult("ksip_call_set_mute", -4);
        phone.anrufe().toggleMute();
        QVERIFY(!callWithId(phone, 9)->muted);
        QCOMPARE(rig.logLines().last(), "Stummschaltung fehlgeschlagen: ksip_call_set_mute fehlgeschlagen (-4)");

        phone.anrufe().toggleMute();
        QVERIFY(callWithId(phone, 9)->muted);
    }

    // Digits are dropped without an engine call while the call is still dialling and again once it
    // is held.
    void dtmfOnlyOnTheConnectedActiveCall()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        phone.anrufe().dial("0301234");
        phone.anrufe().sendDTMF("1");
        QCOMPARE(rig.engine.count("ksip_call_send_dtmf"), 0);

        const qint32 id = phone.calls().first().id;
        rig.raise(stateJson(id, "CONFIRMED", false));
        phone.anrufe().sendDTMF("#");
        QCOMPARE(argsOf(rig, "ksip_call_send_dtmf"), (QVariantList{id, "#"}));

        rig.engine.queueResult("ksip_call_send_dtmf", -3);
        phone.anrufe().sendDTMF("5");
        QCOMPARE(rig.logLines().last(), "DTMF fehlgeschlagen: ksip_call_send_dtmf fehlgeschlagen (-3)");

        phone.anrufe().setHold(id, true);
        phone.anrufe().sendDTMF("7");
        // The two are "#" and the failed "5", since a refused request is recorded as well. The "7"
        // typed on hold never reached the engine.
        QCOMPARE(rig.engine.count("ksip_call_send_dtmf"), 2);
    }

    // An active call takes precedence as the current one; once it is held, the ringing call moves
    // up. otherCall() follows as the counterpart: first it is call 9, then the held one.
    void waitingAndCurrentCall()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 first = rig.connectedOutgoing();
        rig.raise(incomingJson(9, "<sip:0309999@sip.example.org>"));

        // Active and ringing: the ringing call waits.
        QCOMPARE(phone.anrufe().currentCall()->id, first);
        QCOMPARE(phone.anrufe().waitingCall()->id, 9);
        QCOMPARE(phone.anrufe().otherCall()->id, 9);

        // Held and ringing: the ringing call is the current call and does not wait.
        phone.anrufe().setHold(first, true);
        QVERIFY(!phone.anrufe().activeCall());
        QCOMPARE(phone.anrufe().currentCall()->id, 9);
        QVERIFY(!phone.anrufe().waitingCall());
        QCOMPARE(phone.anrufe().otherCall()->id, first);
    }

    // An incoming call that ends before being answered counts as missed. Bringing the application
    // to the front clears the count and also sets the badge to 0.
    void appDidBecomeActiveResetsTheMissedCount()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(9, "<sip:0309999@sip.example.org>"));
        rig.raise(stateJson(9, "DISCONNECTED", true, 487, "Request Terminated"));
        QCOMPARE(rig.notifier->missedCount(), 1);

        phone.appDidBecomeActive();
        QCOMPARE(rig.notifier->missedCount(), 0);
        QCOMPARE(rig.center->badges.last(), 0);
    }
};

// Runs on a core application without a display, yet with an event loop, which the waiting checks
// need.
QTEST_GUILESS_MAIN(TestSoftphoneCalls)
#include "tst_softphone_calls.moc"
