// The Softphone's calls end to end without a screen: the real SIP engine registered at
// kamailio, baresip phones as the other parties. An outgoing call with the chosen caller
// ID through its hold and resume to the call list; incoming calls answered, missed and
// refused by do-not-disturb; DTMF both ways; an outgoing call that fails with its notice.

#include "sip_phone_home.h"
#include "softphone_e2e_rig.h"

#include "core/anrufe.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::Baresip;

Q_DECLARE_METATYPE(kavoro::Anruflisteneintrag::Art)

class TestSoftphoneCallsE2e : public QObject {
    Q_OBJECT

    testsupport::SipPhoneHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }
    void cleanup() { testsupport::SipPhoneHome::stopSharedEngine(); }

    // WHEN Anna dials with a chosen caller ID THEN the INVITE names it at the proxy, the
    // other phone answers, hold and resume each go out as a re-INVITE and come back as the
    // call's media state, and hanging up ends the call at both ends with an outgoing entry
    // in the call list.
    void outgoingCallLifecycle()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob);
        QVERIFY(bob);
        s.phone->setAusgehendeRufnummer(AusgehendeRufnummer::rufnummerMit("pn-2", "+4930123499"));

        s.phone->anrufe().dial("030 123-4");
        QVERIFY2(s.kamailio.waitForLog(QRegularExpression("KCLI INVITE user=anna21 cli=pn-2$")), qPrintable(s.dump()));
        QTRY_VERIFY2_WITH_TIMEOUT(s.isConfirmed(kBob), qPrintable(s.dump()), 15000);
        QVERIFY(!bob->waitEvent("CALL_ESTABLISHED").isEmpty());
        QVERIFY(s.logLines().contains("Rufe 0301234 an (ausgehende Rufnummer gewaehlt)"));
        QVERIFY(s.logLines().contains("Verbunden mit 0301234"));
        const qint32 id = s.callWith(kBob)->id;

        const int invites = s.requestsFromAnna("INVITE");
        qsizetype mark = s.media.size();
        s.phone->anrufe().setHold(id, true);
        QVERIFY(s.callWith(kBob)->onHold);
        QVERIFY(s.waitMediaHold(id, true, mark));
        QVERIFY(s.kamailio.waitForLog(QRegularExpression("KREQ INVITE user=anna21 "), invites + 1));
        QVERIFY(s.callWith(kBob)->onHold);

        mark = s.media.size();
        s.phone->anrufe().setHold(id, false);
        QVERIFY(s.waitMediaHold(id, false, mark));
        QVERIFY(s.kamailio.waitForLog(QRegularExpression("KREQ INVITE user=anna21 "), invites + 2));
        QVERIFY(!s.callWith(kBob)->onHold);
        QCOMPARE(s.callWith(kBob)->state, CallState::Confirmed);

        s.phone->anrufe().hangup(*s.callWith(kBob));
        QVERIFY(!bob->waitEvent("CALL_CLOSED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), 10000);
        QCOMPARE(s.phone->anrufliste().size(), 1);
        QCOMPARE(s.phone->anrufliste().first().art, Anruflisteneintrag::Art::Ausgehend);
        QCOMPARE(s.phone->anrufliste().first().nummer, kBob);
        QVERIFY(!s.phone->anrufHinweis());
        // The list is stored: a list read back from the data folder holds the entry.
        QCOMPARE(Anruflisteneintrag::laden().size(), 1);
    }

    // WHEN Bob calls Anna THEN the phone rings; answered, the call connects and ends as an
    // incoming entry when Bob hangs up; given up by Bob while ringing, it is a missed one.
    void incomingCall_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<Anruflisteneintrag::Art>("art");
        QTest::newRow("answered") << true << Anruflisteneintrag::Art::Eingehend;
        QTest::newRow("missed") << false << Anruflisteneintrag::Art::Verpasst;
    }

    void incomingCall()
    {
        QFETCH(bool, answered);
        QFETCH(Anruflisteneintrag::Art, art);
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob);
        QVERIFY(bob);

        QVERIFY(bob->command("dial", "sip:anna21@localhost"));
        QTRY_VERIFY2_WITH_TIMEOUT(s.phone->anrufe().ringingCall(), qPrintable(s.dump()), 15000);
        QCOMPARE(s.phone->anrufe().ringingCall()->userPart(), kBob);
        QVERIFY(!s.logLines().filter(QRegularExpression("^Eingehender Anruf von 0301234 ")).isEmpty());
        QVERIFY(s.sounds->playing > 0);

        if (answered) {
            s.phone->anrufe().answer(*s.phone->anrufe().ringingCall());
            QVERIFY(!bob->waitEvent("CALL_ESTABLISHED").isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(s.isConfirmed(kBob), 10000);
            QCOMPARE(s.sounds->playing, 0);
        }
        QVERIFY(bob->command("hangup"));
        QTRY_VERIFY2_WITH_TIMEOUT(s.phone->calls().isEmpty(), qPrintable(s.dump()), 10000);
        QCOMPARE(s.sounds->playing, 0);
        QCOMPARE(s.phone->anrufliste().size(), 1);
        QCOMPARE(s.phone->anrufliste().first().art, art);
        QCOMPARE(s.phone->anrufliste().first().nummer, kBob);
        QCOMPARE(Anruflisteneintrag::artText(s.phone->anrufliste().first().art),
                 QString(answered ? "eingehend" : "verpasst"));
    }

    // WHEN do-not-disturb is on and Bob calls THEN his phone hears 486 Busy Here, the
    // phone never rings, and the call list holds a refused entry.
    void doNotDisturbRefuses()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob);
        QVERIFY(bob);
        s.phone->setNichtStoeren(true);

        QVERIFY(bob->command("dial", "sip:anna21@localhost"));
        const QJsonObject closed = bob->waitEvent("CALL_CLOSED", 15000);
        QVERIFY2(closed.value("param").toString().contains("486"), qPrintable(QJsonDocument(closed).toJson()));
        QTRY_COMPARE_WITH_TIMEOUT(s.phone->anrufliste().size(), 1, 10000);
        QCOMPARE(s.phone->anrufliste().first().art, Anruflisteneintrag::Art::Abgewiesen);
        QCOMPARE(s.phone->anrufliste().first().nummer, kBob);
        QVERIFY(s.logLines().contains("Anruf von 0301234 abgewiesen (Nicht stoeren)"));
        // The call's end, reported after the refusal, neither brings it back nor adds a
        // second entry (a missed call, for instance).
        QTRY_VERIFY_WITH_TIMEOUT(s.sawEnd(kBob), 10000);
        QVERIFY(s.phone->calls().isEmpty());
        QCOMPARE(s.phone->anrufliste().size(), 1);
        QVERIFY(s.center->added.isEmpty());
        QVERIFY(s.sounds->looped.isEmpty());
    }

    // WHEN Anna types digits during a call THEN Bob's phone receives them one by one, and
    // a digit Bob sends reaches Anna's activity log.
    void dtmfBothWays()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob);
        QVERIFY(bob);
        QVERIFY2(s.dialAndConnect(kBob, *bob), qPrintable(s.dump()));
        QVERIFY(!bob->waitEvent("CALL_RTPESTAB").isEmpty());

        s.phone->anrufe().sendDTMF("5*#9");
        for (const char *digit : {"5", "*", "#", "9"})
            QCOMPARE(bob->waitEvent("CALL_DTMF_START").value("param").toString(), QString(digit));

        QVERIFY(bob->command("sndcode", "7"));
        QTRY_VERIFY2_WITH_TIMEOUT(s.logLines().contains("DTMF empfangen: 7"), qPrintable(s.dump()), 10000);
        s.phone->anrufe().hangup(*s.callWith(kBob));
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), 10000);
    }

    // WHEN Anna dials a number nobody has THEN the call ends with the notice for the
    // status the proxy answered, in the log, on the screen's notice and as a notification
    // (the application is in the background).
    void failedOutgoingCall()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));

        s.phone->anrufe().dial("0304444");
        QTRY_VERIFY2_WITH_TIMEOUT(s.phone->anrufHinweis().has_value(), qPrintable(s.dump()), 15000);
        QCOMPARE(s.phone->anrufHinweis()->titel, "Rufnummer nicht vergeben");
        QCOMPARE(s.phone->anrufHinweis()->gegenstelle, "0304444");
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), 10000);
        QVERIFY(
            s.logLines().contains("Ausgehender Anruf an 0304444 nicht zustande gekommen: Rufnummer nicht vergeben"));
        QVERIFY(!s.center->added.isEmpty());
        QCOMPARE(s.phone->anrufliste().size(), 1);
        QCOMPARE(s.phone->anrufliste().first().art, Anruflisteneintrag::Art::Ausgehend);
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneCallsE2e)
#include "tst_softphone_calls_e2e.moc"
