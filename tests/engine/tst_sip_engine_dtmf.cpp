// DTMF through the engine wrapper over the real bridge: a call through kamailio to a
// baresip phone, digits given one call at a time at typing speed and then as a whole
// string, all received once and in order.

#include "engine/sip_engine.h"
#include "engine/sip_event.h"
#include "baresip.h"
#include "kamailio.h"
#include "pulseaudio.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kavoro;

// Places a real call from the engine to a baresip phone and compares the digits sent with those
// the phone reports. kamailio starts first because both ends are configured with its port; the
// account must be active before the call is made, and the call confirmed with media running before
// the first digit. Engine events collect in a signal spy that is searched by predicate, while the
// far end is read from baresip's own event list. A failed check returns from the test early, so
// the engine is stopped in cleanup.
class SipEngineDtmfTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::PulseAudio pulse_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        qRegisterMetaType<SipEvent>();
        // Media must flow for telephone events: a sound server without a sound card.
        QVERIFY(pulse_.start(440));
    }

    void cleanup() { SipEngine::shared().shutdown(); }

    void digitsAtTypingSpeed()
    {
        testsupport::KamailioPeer kam;
        QVERIFY(kam.start());
        testsupport::Baresip bob;
        testsupport::Baresip::Options o;
        o.user = "bob";
        o.password = "bobpw";
        o.registrar = QString("localhost:%1").arg(kam.port());
        QVERIFY(bob.start(o));

        SipEngine &engine = SipEngine::shared();
        QSignalSpy events(&engine, &SipEngine::eventReceived);
        QCOMPARE(engine.start("kavoro-softphone/1.0 (Linux)", 2), 0);
        SipAccountConfig account;
        account.domain = "localhost";
        account.user = "alice";
        account.password = "alicepw";
        account.proxy = QString("localhost:%1").arg(kam.port());
        account.transport = SipTransport::Udp;
        const SipAccountAdded added = engine.addAccount(account);
        QVERIFY(added.accId >= 0);
        // Searches from the first recorded event on every poll, so a report that arrived before
        // the wait began still counts.
        const auto seen = [&](auto match) {
            for (const auto &args : events)
                if (match(args.at(0).value<SipEvent>())) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen([](const SipEvent &e) {
                                     const auto *reg = e.get<RegStateEvent>();
                                     return reg && reg->active;
                                 }),
                                 20000);

        const int32_t id = engine.makeCallNoHeaders(added.accId, "sip:bob@localhost");
        QVERIFY(id >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(seen([&](const SipEvent &e) {
                                     const auto *call = e.get<CallStateEvent>();
                                     return call && call->callId == id && call->state == CallState::Confirmed;
                                 }),
                                 20000);
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB", 20000).isEmpty());

        const QString typed = "0123456789*#98765432";
        for (const QChar digit : typed) {
            QCOMPARE(engine.sendDtmf(id, QString(digit)), 0);
            QTest::qWait(60);
        }
        QCOMPARE(engine.sendDtmf(id, "147*258#369"), 0);
        const QString expected = typed + "147*258#369";
        // Joins the digits in the order of baresip's events. Only start events are read, so an
        // event of another type for the same key adds nothing.
        const auto received = [&] {
            QString digits;
            for (const auto &e : bob.events())
                if (e.value("type").toString() == "CALL_DTMF_START") digits += e.value("param").toString();
            return digits;
        };
        // The target is 20 typed digits plus 11 from the string, 31 in all.
        QTRY_COMPARE_WITH_TIMEOUT(received().size(), expected.size(), 30000);
        // A digit received twice could arrive after the length already matched. The pause lets it
        // show up, and the full comparison then fails.
        QTest::qWait(500);
        QCOMPARE(received(), expected);
        QCOMPARE(engine.hangupCall(id, 0), 0);
    }
};

QTEST_GUILESS_MAIN(SipEngineDtmfTest)
#include "tst_sip_engine_dtmf.moc"
