// The Softphone turning call events into call state on a scripted engine: incoming calls
// refused (do-not-disturb, busy) or ringing with their ringtone or the call-waiting tone,
// the same call named first by its state, call-list entries of each kind, the notice of a
// failed outgoing call, transfer progress, tidying up after a call, and the transfer,
// forwarding and do-not-disturb operations.

#include "call_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "core/weiterleitung.h"
#include "features/praesenz_manager.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

// Qt Test stores data columns as QVariant values, so a type used in addColumn and QFETCH must be
// known to the meta-type system. The macro has to stand outside any namespace and before the first
// use of the type.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(kavoro::Anruflisteneintrag::Art)

namespace {

// A display name and a number in one SIP address, so that the tests can tell which of the two is
// used: log lines are expected to say "Anna", call-list entries to carry "0301234".
const QString kAnna = "\"Anna\" <sip:0301234@sip.example.org>";

} // namespace

// Each test function builds its own CallRig, raises bridge events as JSON through it and then
// reads the phone's state, the log and the recorded engine operations. Virtual time moves only
// through rig.advance(), so tone intervals and call durations can be compared exactly.
class TestSoftphoneIncoming : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

    // Gives the arguments of the latest recorded call of an engine operation. An operation that
    // was not called gives an empty list, which the transfer tests use as their expected value for
    // "nothing sent".
    static QVariantList argsOf(const CallRig &rig, const QString &operation)
    {
        const auto calls = rig.engine.callsOf(operation);
        return calls.isEmpty() ? QVariantList{} : calls.last().arguments;
    }

private slots:
    // Qt Test runs this once before the test functions; if the keyring home does not start, the
    // failure here keeps all of them from running.
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN a call comes in on a free line THEN it rings with the ringtone its header names
    // (only the known identifiers with a sound file), is announced and brings the window up.
    void ringsWithItsRingtone_data()
    {
        // The optional keeps a missing header (no value) apart from a header that is present but
        // empty. Both are expected to end at the default bell.
        QTest::addColumn<std::optional<QString>>("header");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("expectedName");

        // clang-format off
        QTest::newRow("marimba with spaces") << std::optional<QString>(" marimba\t") << "marimba.wav" << "Marimba";
        // "standard" is expected to show the same name and file as an unknown identifier, so the
        // two cannot be told apart in the result.
        QTest::newRow("standard has no file") << std::optional<QString>("standard") << "glocke.wav" << "Standard";
        // Identifiers are matched with their case: blanks around "marimba" are dropped, but
        // "MARIMBA" falls back to the default.
        QTest::newRow("upper case") << std::optional<QString>("MARIMBA") << "glocke.wav" << "Standard";
        // A header that looks like a path is handled as one more unknown identifier; its text does
        // not become the name of the file played.
        QTest::newRow("unknown") << std::optional<QString>("../../etc/passwd") << "glocke.wav" << "Standard";
        QTest::newRow("empty") << std::optional<QString>("") << "glocke.wav" << "Standard";
        QTest::newRow("no header") << std::optional<QString>() << "glocke.wav" << "Standard";
        // clang-format on
    }

    void ringsWithItsRingtone()
    {
        QFETCH(std::optional<QString>, header);
        QFETCH(QString, expectedFile);
        QFETCH(QString, expectedName);

        CallRig rig;
        Softphone &phone = rig.start();
        // An old failure notice is put up first, so that the check for its absence below shows
        // that an incoming call clears it.
        phone.setAnrufHinweis(AnrufHinweis::neu("Besetzt", "Bert"));
        rig.raise(incomingJson(7, kAnna, header));

        QCOMPARE(phone.calls().size(), 1);
        const ActiveCall call = phone.calls().first();
        QCOMPARE(call.id, 7);
        QCOMPARE(call.state, CallState::Incoming);
        QVERIFY(call.incoming);
        QVERIFY(!phone.anrufHinweis());
        // Compares the whole list: exactly one loop was started, with this file.
        QCOMPARE(rig.sounds->looped, QStringList{expectedFile});
        QCOMPARE(rig.logLines().last(), "Eingehender Anruf von Anna (Klingelton " + expectedName + ")");
        QCOMPARE(rig.center->added.size(), 1);
        // The identifier is built from the call's id. The same "incoming-<id>" is used to withdraw
        // the notification when the call ends, see callListEntryKinds.
        QCOMPARE(rig.center->added.first().identifier, "incoming-7");
        QCOMPARE(rig.center->added.first().title, "Eingehender Anruf");
        QCOMPARE(rig.windowShown, 1);
    }

    // WHEN a call comes in while do-not-disturb is on or the line is busy
    // THEN it is refused with 486 and listed as "abgewiesen"; the calls in progress stay
    // untouched, nothing rings, nothing is announced.
    void refused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expectedLog");

        // clang-format off
        QTest::newRow("do not disturb") << "dnd" << "Anruf von Anna abgewiesen (Nicht stoeren)";
        QTest::newRow("another call rings") << "ringing" << "Weiterer Anruf von Anna abgewiesen (besetzt)";
        QTest::newRow("two calls exist") << "two" << "Weiterer Anruf von Anna abgewiesen (besetzt)";
        // clang-format on
    }

    // Sets up one of three situations, takes a snapshot, raises call 7 and compares. The ringing
    // call and the two connected calls leave traces of their own, so sounds, notifications and
    // window are checked against the snapshot and not against zero.
    void refused()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expectedLog);

        CallRig rig;
        Softphone &phone = rig.start();
        if (situation == "dnd") phone.setNichtStoeren(true);
        if (situation == "ringing") rig.raise(incomingJson(3, "<sip:0309999@sip.example.org>"));
        // Two connected calls are the limit: a single one would let the next caller wait with the
        // call-waiting tone, as callWaitingAnswerSwapAndBack shows.
        if (situation == "two") {
            rig.connectedOutgoing("0301111");
            rig.connectedOutgoing("0302222");
        }
        const QList<ActiveCall> before = phone.calls();
        const qsizetype looped = rig.sounds->looped.size();
        const qsizetype announced = rig.center->added.size();
        const int shown = rig.windowShown;
        // Drops the operations of the setup, so that the count of one below covers the refusal
        // alone.
        rig.engine.clearCalls();

        rig.raise(incomingJson(7, kAnna));

        // The hangup is the single operation sent to the engine: the calls in progress are neither
        // held nor ended for the refused one.
        QCOMPARE(rig.engine.calls().size(), 1);
        // 486 is SIP's "Busy Here"; do-not-disturb and a busy line send the caller the same code
        // and differ in the log line.
        QCOMPARE(argsOf(rig, "ksip_call_hangup"), (QVariantList{7, 486}));
        QCOMPARE(phone.calls(), before);
        QCOMPARE(rig.logLines().last(), expectedLog);
        // The calls set up beforehand are still in progress and have no entry yet, so the one
        // entry is that of the refused call.
        QCOMPARE(phone.anrufliste().size(), 1);
        QCOMPARE(phone.anrufliste().first().art, Anruflisteneintrag::Art::Abgewiesen);
        QCOMPARE(phone.anrufliste().first().nummer, "0301234");
        QCOMPARE(phone.anrufliste().first().dauer, 0);
        QCOMPARE(rig.sounds->looped.size(), looped);
        QCOMPARE(rig.center->added.size(), announced);
        QCOMPARE(rig.windowShown, shown);

        // The bridge goes on reporting the call's states up to its end (as it does after
        // announcing a call); none of them brings the call back or leaves a further trace.
        rig.raise(stateJson(7, "INCOMING", true, 0, "", kAnna));
        // An unknown id reported by its state is otherwise taken up as a new call (see
        // unannouncedCallIsTakenUp), so the phone has to remember that it refused call 7.
        rig.raise(stateJson(7, "EARLY", true, 180, "Ringing", kAnna));
        QCOMPARE(phone.calls(), before);
        rig.raise(stateJson(7, "DISCONNECTED", true, 486, "Busy Here", kAnna));
        // The entry was written at the refusal; the end of the call must not write a second one.
        QCOMPARE(phone.anrufliste().size(), 1);
        QCOMPARE(phone.calls(), before);
        QCOMPARE(rig.center->added.size(), announced);
    }

    // A call the bridge reported by its state before its "incoming_call" event was refused
    // as busy with itself.
    void stateBeforeIncomingEventIsTheSameCall_data()
    {
        QTest::addColumn<QString>("firstState");
        QTest::newRow("INCOMING first") << "INCOMING";
        QTest::newRow("EARLY first") << "EARLY";
    }

    void stateBeforeIncomingEventIsTheSameCall()
    {
        QFETCH(QString, firstState);
        CallRig rig;
        Softphone &phone = rig.start();
        // The state event alone already creates call 7. The "incoming_call" event that follows has
        // to be matched by id, or the phone would find the line busy with the very call being
        // announced.
        rig.raise(stateJson(7, firstState, true, 180, "Ringing", kAnna));
        rig.raise(incomingJson(7, kAnna));

        QCOMPARE(rig.engine.count("ksip_call_hangup"), 0);
        QCOMPARE(phone.calls().size(), 1);
        QVERIFY(phone.calls().first().isRingingIncoming());
        // Two events, but one loop and one notification: the call must not ring or be announced
        // twice, whichever event comes first.
        QCOMPARE(rig.sounds->looped, QStringList{"glocke.wav"});
        QCOMPARE(rig.center->addedIds(), QStringList{"incoming-7"});
        QVERIFY(phone.anrufliste().isEmpty());

        phone.anrufe().answer(phone.calls().first());
        // 200 is SIP's "OK", the status that accepts the call.
        QCOMPARE(argsOf(rig, "ksip_call_answer"), (QVariantList{7, 200}));
    }

    // WHEN a second call comes in while one is connected
    // THEN it waits with the call-waiting tone; answering holds the first; the two can be
    // swapped; when the second ends the first is resumed.
    void callWaitingAnswerSwapAndBack()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        // An outgoing call that is already connected. It takes the place of the current call, so
        // the next incoming one waits instead of ringing.
        const qint32 first = rig.connectedOutgoing();
        rig.raise(incomingJson(9, "<sip:0309999@sip.example.org>", QString("harfe")));

        QCOMPARE(phone.calls().size(), 2);
        QCOMPARE(phone.anrufe().waitingCall()->id, 9);
        QCOMPARE(rig.logLines().last(), "Anklopfen: 0309999 (Klingelton Harfe)");
        // The waiting call's ringtone is named in the log but not played: no loop starts, and a
        // short tone is played once and repeated by a timer.
        QCOMPARE(rig.sounds->looped, QStringList{});
        QCOMPARE(rig.sounds->once, QStringList{"Tink.wav"});
        QCOMPARE(rig.sounds->volumes.first(), 0.6f);
        // Exactly one more tone within 4000 ms means that the interval is longer than 2 s and at
        // most 4 s.
        rig.advance(std::chrono::milliseconds(4000));
        QCOMPARE(rig.sounds->once, (QStringList{"Tink.wav", "Tink.wav"}));
        QCOMPARE(rig.center->added.last().title, "Anklopfen");

        phone.anrufe().answer(*phone.anrufe().waitingCall());
        // The first call is put on hold by the answer itself, before the bridge has confirmed the
        // second one.
        QVERIFY(callWithId(phone, first)->onHold);
        rig.raise(stateJson(9, "CONFIRMED", true));
        QCOMPARE(phone.anrufe().activeCall()->id, 9);
        // A held call still counts as connected, so this holds although only call 9 is active.
        QVERIFY(phone.anrufe().hasTwoConnectedCalls());
        // The tone ends with the answer.
        rig.advance(std::chrono::milliseconds(8000));
        // Eight seconds would have room for at least two more tones at the interval seen above;
        // the count staying at two shows that the timer has stopped.
        QCOMPARE(rig.sounds->once.size(), 2);

        // Swap: resume one, hold the other.
        phone.anrufe().setHold(9, true);
        phone.anrufe().setHold(first, false);
        QCOMPARE(phone.anrufe().activeCall()->id, first);
        QCOMPARE(phone.anrufe().heldCall()->id, 9);
        // Swaps back, so that call 9 is active and the first one held when call 9 ends below.
        phone.anrufe().setHold(first, true);
        phone.anrufe().setHold(9, false);

        rig.engine.clearCalls();
        // The end of the active call leaves one held call. The phone resumes it by itself, with a
        // single unhold for that call's id.
        rig.raise(stateJson(9, "DISCONNECTED", true, 200, "OK"));
        QCOMPARE(rig.engine.callsOf("ksip_call_unhold").size(), 1);
        QCOMPARE(argsOf(rig, "ksip_call_unhold"), QVariantList{first});
        QCOMPARE(phone.calls().size(), 1);
        QVERIFY(!phone.calls().first().onHold);
        // The first call is still running, so the list holds only the entry of call 9, which was
        // incoming and connected.
        QCOMPARE(phone.anrufliste().first().art, Anruflisteneintrag::Art::Eingehend);
    }

    // WHEN a call ends THEN its call-list entry has the kind its story gives, and only a
    // call that rang out unanswered is announced as missed.
    void callListEntryKinds_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("declinedByUser");
        QTest::addColumn<int>("lastStatus");
        QTest::addColumn<Anruflisteneintrag::Art>("expectedArt");
        QTest::addColumn<bool>("announcedMissed");

        QTest::newRow("outgoing connected")
            << false << true << false << 200 << Anruflisteneintrag::Art::Ausgehend << false;
        QTest::newRow("outgoing refused far away")
            << false << false << false << 486 << Anruflisteneintrag::Art::Ausgehend << false;
        QTest::newRow("incoming connected")
            << true << true << false << 200 << Anruflisteneintrag::Art::Eingehend << false;
        // The caller gave up: 487 is SIP's "Request Terminated". Unconnected and not declined by
        // the user, the call counts as missed.
        QTest::newRow("incoming rang out")
            << true << false << false << 487 << Anruflisteneintrag::Art::Verpasst << true;
        QTest::newRow("incoming declined by the user")
            << true << false << true << 486 << Anruflisteneintrag::Art::Abgewiesen << false;
        // An unanswered incoming call that ends with 200 is not counted as missed: it is listed as
        // "Abgewiesen" and not announced.
        QTest::newRow("incoming ended with 200 unconnected")
            << true << false << false << 200 << Anruflisteneintrag::Art::Abgewiesen << false;
    }

    // Plays one call from start to end with the events its row asks for, then checks what is left
    // behind: list entry, stored list, missed-call count, notification, log, sound and audio
    // device.
    void callListEntryKinds()
    {
        QFETCH(bool, incoming);
        QFETCH(bool, connected);
        QFETCH(bool, declinedByUser);
        QFETCH(int, lastStatus);
        QFETCH(Anruflisteneintrag::Art, expectedArt);
        QFETCH(bool, announcedMissed);

        CallRig rig;
        Softphone &phone = rig.start();
        // The test chooses the id of an incoming call itself; that of a dialled call is given out
        // during dialling and has to be read back from the phone.
        qint32 id = 7;
        if (incoming) {
            rig.raise(incomingJson(7, kAnna));
        } else {
            phone.anrufe().dial("0301234");
            id = phone.calls().first().id;
        }
        if (connected) {
            rig.raise(stateJson(id, "CONFIRMED", incoming));
            // 61.9 s of virtual time give a duration of 61 below: part seconds are cut off, not
            // rounded.
            rig.advance(std::chrono::milliseconds(61900));
        }
        // Hanging up does not remove the call; it stays in the list until the bridge reports
        // DISCONNECTED. In between, the phone has to remember that the user ended it.
        if (declinedByUser) phone.anrufe().hangup(*callWithId(phone, id));
        rig.engine.clearCalls();

        rig.raise(stateJson(id, "DISCONNECTED", incoming, lastStatus, "Reason"));

        QVERIFY(phone.calls().isEmpty());
        QCOMPARE(phone.anrufliste().size(), 1);
        const Anruflisteneintrag eintrag = phone.anrufliste().first();
        QCOMPARE(eintrag.art, expectedArt);
        QCOMPARE(eintrag.nummer, "0301234");
        QCOMPARE(eintrag.name, std::nullopt); // no contact: no fall-back to the display name
        QCOMPARE(eintrag.dauer, connected ? 61 : 0);
        // The entry carries the time at which the call ended. For a connected call that is 61.9 s
        // after the connection, so a start time would not match here.
        QCOMPARE(eintrag.zeitpunkt, rig.clock.now());
        // laden() reads the stored list. One entry with the same id shows that the entry was saved
        // when the call ended, and that a new rig starts with an empty list.
        QCOMPARE(Anruflisteneintrag::laden().size(), 1);
        QCOMPARE(Anruflisteneintrag::laden().first().id, eintrag.id);
        QCOMPARE(rig.notifier->missedCount(), announcedMissed ? 1 : 0);
        // Holds for outgoing calls too: the notification is withdrawn by id without asking whether
        // there was one.
        QVERIFY(rig.center->removed.contains("incoming-" + QString::number(id)));
        QVERIFY(rig.logLines().contains(
            QString("Gespraech mit %1 beendet (%2 Reason)").arg(incoming ? "Anna" : "0301234").arg(lastStatus)));
        // The last call is gone: silence, and the sound device detached.
        QCOMPARE(rig.sounds->playing, 0);
        QVERIFY(!rig.engine.audioEnabled);
    }

    // WHEN an outgoing call ends without ever connecting THEN a notice names the failure,
    // and a notification tells it only while the application is in the background.
    void failedCallNotice_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cancelledByUser");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("expectedText"); // empty: no notice

        QTest::newRow("busy, in the background") << 486 << false << false << "Besetzt";
        QTest::newRow("busy, active") << 486 << false << true << "Besetzt";
        QTest::newRow("unknown number") << 404 << false << false << "Rufnummer nicht vergeben";
        QTest::newRow("server failure") << 503 << false << false << "Verbindung vor\u00fcbergehend nicht m\u00f6glich";
        // 487 is the answer to a cancelled call, so it gives no notice even where no hangup by the
        // user was recorded.
        QTest::newRow("cancelled request") << 487 << false << false << "";
        // The same status as in the first row, but the user hung up first. The status alone would
        // give "Besetzt", so the user's hangup has to take precedence.
        QTest::newRow("cancelled by the user") << 486 << true << false << "";
    }

    // The notice inside the application and the desktop notification are checked apart: the first
    // depends on status and hangup, the second also on whether the application is active.
    void failedCallNotice()
    {
        QFETCH(int, status);
        QFETCH(bool, cancelledByUser);
        QFETCH(bool, active);
        QFETCH(QString, expectedText);

        CallRig rig;
        rig.applicationActive = active;
        Softphone &phone = rig.start();
        phone.anrufe().dial("0301234");
        const qint32 id = phone.calls().first().id;
        if (cancelledByUser) phone.anrufe().hangup(phone.calls().first());
        rig.raise(stateJson(id, "DISCONNECTED", false, status, "Reason"));

        const QString line = "Ausgehender Anruf an 0301234 nicht zustande gekommen: " + expectedText;
        QList<NotificationRequest> failures;
        for (const NotificationRequest &request : rig.center->added)
            if (request.threadIdentifier == "outgoing-call-errors") failures.append(request);
        const bool failedNotified = !failures.isEmpty();
        if (failedNotified) {
            QCOMPARE(failures.size(), 1);
            QCOMPARE(failures.first().title, expectedText);
            QCOMPARE(failures.first().body, "0301234");
        }
        if (expectedText.isEmpty()) {
            QVERIFY(!phone.anrufHinweis());
            QVERIFY(!rig.logLines().contains(line));
            QVERIFY(!failedNotified);
        } else {
            QVERIFY(phone.anrufHinweis());
            QCOMPARE(phone.anrufHinweis()->titel, expectedText);
            QCOMPARE(phone.anrufHinweis()->gegenstelle, "0301234");
            QVERIFY(rig.logLines().contains(line));
            // With the application active, the notice is expected without a notification; in the
            // background both appear.
            QCOMPARE(failedNotified, !active);
        }
        // The call is listed as outgoing whether it failed, was cancelled or ended with a notice.
        QCOMPARE(phone.anrufliste().first().art, Anruflisteneintrag::Art::Ausgehend);

        // The next attempt clears the notice.
        phone.anrufe().dial("0301234");
        QVERIFY(!phone.anrufHinweis());
    }

    // The same EARLY event means different things by direction: an incoming call goes on ringing
    // as Incoming, while an outgoing one moves on to Early.
    void earlyStates()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(7, kAnna));
        rig.raise(stateJson(7, "EARLY", true, 180, "Ringing"));
        QCOMPARE(callWithId(phone, 7)->state, CallState::Incoming);

        // Ends the ringing call first, so that the dialled call below is the only one and
        // calls().last() is sure to be it.
        phone.anrufe().hangup(*callWithId(phone, 7));
        rig.raise(stateJson(7, "DISCONNECTED", true, 486, "Busy Here"));
        phone.anrufe().dial("0301234");
        const qint32 out = phone.calls().last().id;
        rig.raise(stateJson(out, "EARLY", false, 180, "Ringing"));
        QCOMPARE(callWithId(phone, out)->state, CallState::Early);
    }

    // Only the first confirmation counts as connecting.
    void firstConfirmationOnly()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(7, kAnna));
        rig.raise(stateJson(7, "DISCONNECTED", true, 487, "Request Terminated"));
        rig.raise(incomingJson(8, kAnna));
        // The call that rang out counts as missed, and the next call merely ringing does not reset
        // the count. The confirmation below brings it back to 0.
        QCOMPARE(rig.notifier->missedCount(), 1);
        rig.raise(stateJson(8, "CONFIRMED", true));
        const QDateTime connectedAt = *callWithId(phone, 8)->connectedAt;
        QCOMPARE(rig.notifier->missedCount(), 0);
        QCOMPARE(rig.logLines().last(), "Verbunden mit Anna");

        // Moves the clock on, so that a connection time written again by the second confirmation
        // would differ from the first.
        rig.advance(std::chrono::seconds(5));
        const qsizetype lines = phone.log().size();
        rig.raise(stateJson(8, "CONFIRMED", true));
        QCOMPARE(phone.log().size(), lines);
        QCOMPARE(*callWithId(phone, 8)->connectedAt, connectedAt);
    }

    // A call the bridge reports without announcing it first is taken up as reported.
    void unannouncedCallIsTakenUp()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        phone.setAnrufHinweis(AnrufHinweis::neu("Besetzt", "Bert"));
        // No dialling and no "incoming_call" event came before: call 12 is created from this
        // event, in the state it reports, and clears the old notice as any new call does.
        rig.raise(stateJson(12, "CONNECTING", false, 200, "OK", "<sip:0307777@sip.example.org>"));
        QCOMPARE(phone.calls().size(), 1);
        QCOMPARE(phone.calls().first().state, CallState::Connecting);
        QVERIFY(!phone.anrufHinweis());
        // An end of a call never seen changes nothing.
        rig.raise(stateJson(13, "DISCONNECTED", false, 200, "OK"));
        QCOMPARE(phone.calls().size(), 1);
        QVERIFY(phone.anrufliste().isEmpty());
    }

    void transferStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("final");
        QTest::addColumn<QString>("expectedLog"); // empty: ignored
        QTest::addColumn<bool>("stillTransferring");
        QTest::addColumn<bool>("resumed");

        QTest::newRow("progress") << 180 << false << "Weiterleitung von 0301234: 180 Ringing" << true << false;
        // Success leaves the call marked as transferring and on hold. It is not resumed, since the
        // other side has been handed on.
        QTest::newRow("success") << 202 << true << "Weiterleitung von 0301234 erfolgreich" << true << false;
        QTest::newRow("failure") << 503 << true << "Weiterleitung von 0301234 fehlgeschlagen: 503 Unavailable" << false
                                 << true;
        // Once the status is final, a 3xx code counts as a failure just as 503 does, and the call
        // is taken back.
        QTest::newRow("final redirect") << 302 << true << "Weiterleitung von 0301234 fehlgeschlagen: 302 Moved" << false
                                        << true;
        // The same code without the final flag is neither progress nor failure: no log line, no
        // change to the call.
        QTest::newRow("provisional redirect") << 302 << false << "" << true << false;
    }

    void transferStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, final);
        QFETCH(QString, expectedLog);
        QFETCH(bool, stillTransferring);
        QFETCH(bool, resumed);

        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 id = rig.connectedOutgoing();
        // Holding the call first makes the resumption visible: only a failed transfer sends an
        // unhold.
        phone.anrufe().setHold(id, true);
        phone.weiterleitung().transfer("0309 876");
        QVERIFY(callWithId(phone, id)->transferring);
        // Taken after the hold and the transfer, so that the comparison below sees only the lines
        // that the status event adds.
        const QStringList before = rig.logLines();
        rig.engine.clearCalls();

        const QString reason = status == 180   ? "Ringing"
                               : status == 503 ? "Unavailable"
                               : status == 302 ? "Moved"
                                               : "Accepted";
        rig.raise(transferStatusJson(id, status, reason, final));

        QCOMPARE(rig.logLines().mid(before.size()), expectedLog.isEmpty() ? QStringList{} : QStringList{expectedLog});
        QCOMPARE(callWithId(phone, id)->transferring, stillTransferring);
        QCOMPARE(rig.engine.count("ksip_call_unhold"), resumed ? 1 : 0);
        QCOMPARE(callWithId(phone, id)->onHold, !resumed);
    }

    // Normally the end of one call resumes the other, held one. Here both are being connected with
    // each other, and resuming the first would pull it back out of the transfer.
    void heldCallBeingTransferredStaysHeld()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 first = rig.connectedOutgoing("0301111");
        // Connecting the second call leaves the first on hold, which is the state that
        // connectCalls() needs.
        const qint32 second = rig.connectedOutgoing("0302222");
        phone.weiterleitung().connectCalls();
        rig.engine.clearCalls();
        rig.raise(stateJson(second, "DISCONNECTED", false));
        QCOMPARE(rig.engine.count("ksip_call_unhold"), 0);
        QVERIFY(callWithId(phone, first)->onHold);
    }

    // Blind transfer of the current call to a typed number.
    void blindTransfer_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expectedUri"); // empty: nothing sent
        QTest::addColumn<QString>("expectedLog");

        // clang-format off
        QTest::newRow("connected call, spaces and hyphens") << "connected" << "0309 87-6" << "sip:0309876@sip.example.org"
                                                            << "Weiterleitung von 0301234 an 0309876 angestossen";
        // Without an active call the held one is transferred.
        QTest::newRow("only a held call") << "held" << "0309876" << "sip:0309876@sip.example.org"
                                          << "Weiterleitung von 0301234 an 0309876 angestossen";
        // A call that is not connected cannot be transferred; the request is dropped without a log
        // line, unlike the refusal of letters below.
        QTest::newRow("a dialling call") << "dialling" << "0309876" << "" << "";
        QTest::newRow("a ringing call") << "ringing" << "0309876" << "" << "";
        // Nothing remains of " - " once blanks and hyphens are removed, so it is treated as no
        // input rather than as a wrong number.
        QTest::newRow("empty number") << "connected" << " - " << "" << "";
        QTest::newRow("letters refused") << "connected" << "0309abc" << ""
                                         << "Weiterleitung fehlgeschlagen: Rufnummer enthaelt nicht waehlbare Zeichen";
        // The request does reach the engine here, so the URI is expected although the transfer
        // fails and the call is not marked.
        QTest::newRow("bridge refuses") << "refused" << "0309876" << "sip:0309876@sip.example.org"
                                        << "Weiterleitung fehlgeschlagen: ksip_call_transfer fehlgeschlagen (-4)";
        // clang-format on
    }

    void blindTransfer()
    {
        QFETCH(QString, situation);
        QFETCH(QString, typed);
        QFETCH(QString, expectedUri);
        QFETCH(QString, expectedLog);

        CallRig rig;
        Softphone &phone = rig.start();
        qint32 id = 0;
        if (situation == "ringing") {
            rig.raise(incomingJson(7, kAnna));
            id = 7;
        } else if (situation == "dialling") {
            phone.anrufe().dial("0301234");
            id = phone.calls().first().id;
        } else {
            id = rig.connectedOutgoing();
        }
        if (situation == "held") phone.anrufe().setHold(id, true);
        // The queued result is used up by the next call of that operation; later calls succeed
        // again, which attendedTransfer relies on for its second attempt.
        if (situation == "refused") rig.engine.queueResult("ksip_call_transfer", -4);
        const QStringList before = rig.logLines();
        rig.engine.clearCalls();

        phone.weiterleitung().transfer(typed);

        // An empty expected URI stands for "not called" and matches the empty list that argsOf
        // gives in that case.
        const QVariantList expectedArgs = expectedUri.isEmpty() ? QVariantList{} : QVariantList{id, expectedUri};
        QCOMPARE(argsOf(rig, "ksip_call_transfer"), expectedArgs);
        QCOMPARE(rig.logLines().mid(before.size()), expectedLog.isEmpty() ? QStringList{} : QStringList{expectedLog});
        // The call is marked as transferring only if the engine accepted the request, which is
        // also when the log line ends with "angestossen".
        QCOMPARE(callWithId(phone, id)->transferring, expectedLog.endsWith("angestossen"));
        // Already being transferred: not again.
        if (callWithId(phone, id)->transferring) {
            rig.engine.clearCalls();
            phone.weiterleitung().transfer(typed);
            QCOMPARE(rig.engine.count("ksip_call_transfer"), 0);
        }
    }

    void attendedTransfer()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        const qint32 first = rig.connectedOutgoing("0301111");
        // With a single call there is nothing to connect it to, so no request is sent.
        phone.weiterleitung().connectCalls();
        QCOMPARE(rig.engine.count("ksip_call_transfer_attended"), 0);

        const qint32 second = rig.connectedOutgoing("0302222");
        rig.engine.queueResult("ksip_call_transfer_attended", -5);
        phone.weiterleitung().connectCalls();
        QCOMPARE(rig.logLines().last(), "Verbinden fehlgeschlagen: ksip_call_transfer_attended fehlgeschlagen (-5)");
        // The mark is set after the engine has accepted. Were it left on after a failure, the
        // retry below would be blocked.
        QVERIFY(!callWithId(phone, first)->transferring);

        phone.weiterleitung().connectCalls();
        // The held first call is the one transferred, and the active second call is its
        // destination; the order of the two ids matters.
        QCOMPARE(argsOf(rig, "ksip_call_transfer_attended"), (QVariantList{first, second}));
        QVERIFY(callWithId(phone, first)->transferring);
        QVERIFY(callWithId(phone, second)->transferring);
        QCOMPARE(rig.logLines().last(), "Verbinde 0301111 mit 0302222");
        phone.weiterleitung().connectCalls();
        // The two requests are the failed and the accepted one. The third attempt adds none, since
        // both calls are already being transferred.
        QCOMPARE(rig.engine.count("ksip_call_transfer_attended"), 2);
    }

    // WHEN a ringing call is answered for forwarding THEN it is answered at once and handed
    // on at its first confirmation; a target without number is refused before answering.
    void answerAndForward_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expectedUri"); // empty: not answered
        QTest::addColumn<QString>("expectedLog");

        // clang-format off
        QTest::newRow("agent") << "agent" << "sip:+4930555@sip.example.org"
                               << "Gespraech mit Anna an Lea weitergegeben";
        QTest::newRow("mailbox") << "mailbox" << "sip:voicemail@sip.example.org"
                                 << "Gespraech mit Anna an Mailbox weitergegeben";
        QTest::newRow("agent without number") << "nonumber" << ""
                                              << "Weitergeben an Lea nicht moeglich: keine Rufnummer";
        QTest::newRow("agent with nothing dialable") << "undialable" << ""
                                                     << "Weitergeben an Lea nicht moeglich: keine Rufnummer";
        // clang-format on
    }

    void answerAndForward()
    {
        QFETCH(QString, target);
        QFETCH(QString, expectedUri);
        QFETCH(QString, expectedLog);

        // The number is written with blanks and brackets: "+49 (30) 555" has to reach the engine
        // as "+4930555", with the leading plus kept.
        VoiceAgentZiel lea{"va-1", "Lea", QString("+49 (30) 555"), "aktiv"};
        if (target == "nonumber") lea.phoneNumber.reset();
        // The number is present, but nothing in it can be dialled; the target is then refused with
        // the same message as one without a number.
        if (target == "undialable") lea.phoneNumber = QString("n/a");
        const Weiterleitungsziel ziel =
            target == "mailbox" ? Weiterleitungsziel::mailbox() : Weiterleitungsziel::zuAgent(lea);

        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(7, kAnna));
        phone.weiterleitung().answerAndForward(phone.calls().first(), ziel);

        if (expectedUri.isEmpty()) {
            QCOMPARE(rig.engine.count("ksip_call_answer"), 0);
            QCOMPARE(rig.logLines().last(), expectedLog);
            // The refused request must leave nothing pending: a later confirmation of the call
            // does not trigger a transfer.
            rig.raise(stateJson(7, "CONFIRMED", true));
            QCOMPARE(rig.engine.count("ksip_call_transfer"), 0);
            return;
        }
        QCOMPARE(
            rig.logLines().mid(rig.logLines().size() - 2),
            (QStringList{"Anruf von Anna wird angenommen und an " + ziel.wort() + " gegeben", "Anruf angenommen"}));
        // Answering has only been requested at this point. A transfer needs a connected call, so
        // the target is kept until the bridge reports CONFIRMED.
        QCOMPARE(rig.engine.count("ksip_call_transfer"), 0);

        rig.raise(stateJson(7, "CONFIRMED", true));
        QCOMPARE(argsOf(rig, "ksip_call_transfer"), (QVariantList{7, expectedUri}));
        QCOMPARE(rig.logLines().last(), expectedLog);
        QVERIFY(callWithId(phone, 7)->transferring);

        // Consumed at the first confirmation.
        rig.raise(stateJson(7, "CONFIRMED", true));
        QCOMPARE(rig.engine.count("ksip_call_transfer"), 1);
    }

    // The cases around the plain hand-on: a call that is already connected, a transfer the engine
    // refuses, and a call that ends before its confirmation.
    void forwardConnectedCallAndFailures()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(7, kAnna));
        rig.raise(stateJson(7, "CONFIRMED", true));
        rig.engine.queueResult("ksip_call_transfer", -4);
        // The call is already connected, so it is not answered again and the transfer is tried at
        // once; the queued -4 makes it fail.
        phone.weiterleitung().answerAndForward(phone.calls().first(), Weiterleitungsziel::mailbox());
        QCOMPARE(rig.engine.count("ksip_call_answer"), 0);
        QCOMPARE(rig.logLines().last(),
                 "Weitergeben an Mailbox fehlgeschlagen: ksip_call_transfer fehlgeschlagen (-4)");
        QVERIFY(!callWithId(phone, 7)->transferring);

        // Asked again: the connected call is handed on at once.
        phone.weiterleitung().answerAndForward(phone.calls().first(), Weiterleitungsziel::mailbox());
        QCOMPARE(argsOf(rig, "ksip_call_transfer"), (QVariantList{7, "sip:voicemail@sip.example.org"}));

        // A pending hand-on is dropped when the call ends first.
        rig.raise(incomingJson(8, kAnna));
        // Call 7 is ended so that call 8 is the only one left, still ringing.
        rig.raise(stateJson(7, "DISCONNECTED", true));
        phone.weiterleitung().answerAndForward(*callWithId(phone, 8), Weiterleitungsziel::mailbox());
        rig.raise(stateJson(8, "DISCONNECTED", true, 487, "Request Terminated"));
        // The id 8 is used again for a new call. A hand-on left over from the ended call would be
        // matched by id and send this caller to the mailbox.
        rig.raise(incomingJson(8, kAnna));
        rig.raise(stateJson(8, "CONFIRMED", true));
        // Both transfers belong to call 7, the refused and the accepted one; neither call with id
        // 8 added any.
        QCOMPARE(rig.engine.count("ksip_call_transfer"), 2);
    }

    // Do-not-disturb is kept in the settings: it is switched on, the phone is torn down and built
    // again on the same rig, and the new phone has to come up with it still on.
    void doNotDisturbSwitch()
    {
        {
            CallRig rig;
            Softphone &phone = rig.start();
            QVERIFY(!phone.isNichtStoeren());
            phone.setNichtStoeren(true);
            QVERIFY(phone.nichtStoerenLokal());
            QVERIFY(phone.isNichtStoeren());
            QCOMPARE(rig.defaults()->value("nichtStoeren").toBool(), true);
            QCOMPARE(rig.logLines().last(), "Nicht stoeren ein");
            QCOMPARE(rig.windowShown, 0);
            // Without an extension nothing goes to the service.
            QCoreApplication::processEvents();
            QVERIFY(!phone.praesenz().laedt());
            // Destroys the first phone; the reference "phone" must not be used from here on, and
            // the checks go on with "again".
            rig.phone.reset();
            // Read again at start.
            rig.engine.setRunning(false);
            // Fresh parts for the second phone. The rig itself stays, and with it the settings in
            // which the switch was stored.
            rig.parts = SoftphoneParts();
            Softphone &again = rig.start();
            QVERIFY(again.nichtStoerenLokal());
            again.setNichtStoeren(false);
            QCOMPARE(rig.logLines().last(), "Nicht stoeren aus");
            QCOMPARE(rig.defaults()->value("nichtStoeren").toBool(), false);
        }
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneIncoming)
#include "tst_softphone_incoming.moc"
