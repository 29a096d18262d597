// Provisioning again while the phone is in use, end to end: the real SIP engine registered at
// kamailio, a baresip phone as the other party, the fake service answering the provisioning.
// A start with the settings already stored registers once and never un-registers; a
// connected call outlasts "Zugang erneuern" whether the settings stay the same or change, and
// changed settings take effect once the call has ended.

#include "sip_phone_home.h"
#include "softphone_e2e_rig.h"

#include "core/anrufe.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;
using testsupport::Baresip;

namespace {

// A registration saved at the registrar; an un-registration is saved with expires 0.
const QRegularExpression kSaved("KSAVED user=anna21 (?!.*expires=0\\b)");
const QRegularExpression kUnregister("KSAVED user=anna21 .*expires=0\\b");

bool provisioned(E2eRig &s, const QString &grund, int count = 1)
{
    return AccountFixture::waitUntil(
        [&] { return s.logLines().filter("Zelvano: Nebenstelle 21 provisioniert (" + grund + ")").size() >= count; },
        20000);
}

// The user's "Zugang erneuern": this device provisioned again at once.
void zugangErneuern(E2eRig &s)
{
    s.phone->account().reprovision(QStringLiteral("manuell"));
}

} // namespace

class TestSoftphoneReprovisionE2e : public QObject {
    Q_OBJECT

    testsupport::SipPhoneHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }
    void cleanup() { testsupport::SipPhoneHome::stopSharedEngine(); }

    // WHEN the phone starts with the provisioned settings stored from its last run
    // THEN it registers once; the start's provisioning yields the same settings and
    // neither un-registers nor registers again.
    void startRegistersOnce()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        QVERIFY(provisioned(s, "App-Start"));

        // The next start of the application, on the same stored settings and session.
        const qsizetype before = s.kamailio.logLines(kUnregister).size();
        s.rig.phone.reset();
        testsupport::SipPhoneHome::stopSharedEngine();
        // Quitting un-registers; that line must be in before the new start is counted.
        s.kamailio.waitForLog(kUnregister, int(before + 1), 5000);
        const qsizetype saved = s.kamailio.logLines(kSaved).size();
        const qsizetype unregistered = s.kamailio.logLines(kUnregister).size();
        s.rig.parts.engine = &SipEngine::shared();
        s.rig.parts.client = [&s] { return s.fixture.service().client(s.rig.clock); };
        s.rig.parts.missedCalls = [&s] {
            auto recording = std::make_unique<RecordingCenter>();
            s.center = recording.get();
            return std::make_unique<MissedCallNotifier>(std::move(recording));
        };
        s.rig.parts.ringtone = [&s] {
            auto recording = std::make_unique<RecordingPlayback>();
            s.sounds = recording.get();
            return std::make_unique<RingtonePlayer>(std::move(recording), s.rig.clock,
                                                    RingtonePlayer::builtInSoundDir());
        };
        s.phone = &s.rig.build();
        QCOMPARE(s.phone->settings().user, QString("anna21"));

        QTRY_COMPARE_WITH_TIMEOUT(s.phone->registration(), RegistrationState::registered(), 15000);
        QVERIFY2(provisioned(s, "App-Start"), qPrintable(s.dump()));
        QVERIFY(s.kamailio.waitForLog(kSaved, int(saved + 1)));
        // The provisioning's answer has been applied; nothing follows from it.
        AccountFixture::settle(1000);
        QCOMPARE(s.kamailio.logLines(kSaved).size(), saved + 1);
        QCOMPARE(s.kamailio.logLines(kUnregister).size(), unregistered);
        QCOMPARE(s.logLines().filter("Registriere anna21@").size(), 1);
        QCOMPARE(s.phone->registration(), RegistrationState::registered());
    }

    // WHEN the user renews the access during a connected call
    // THEN the call goes on; unchanged settings change nothing at the registrar, changed
    // settings (another transport) wait and are applied once the call has been hung up.
    void connectedCallOutlastsRenewal_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("same settings") << false;
        QTest::newRow("changed settings") << true;
    }

    void connectedCallOutlastsRenewal()
    {
        QFETCH(bool, changed);
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        QVERIFY(provisioned(s, "App-Start"));
        Baresip *bob = s.peer(kBob);
        QVERIFY(bob);
        QVERIFY2(s.dialAndConnect(kBob, *bob), qPrintable(s.dump()));
        const qint32 id = s.callWith(kBob)->id;
        const qsizetype saved = s.kamailio.logLines(kSaved).size();
        const qsizetype unregistered = s.kamailio.logLines(kUnregister).size();

        if (changed) s.fixture.provisioning().extension("user-anna").sip.insert("transport", "tcp");
        zugangErneuern(s);
        QVERIFY2(provisioned(s, "manuell"), qPrintable(s.dump()));
        // Time for anything the answer set off to reach the registrar and the other phone.
        AccountFixture::settle(1000);

        QVERIFY(s.isConfirmed(kBob));
        QCOMPARE(s.callWith(kBob)->id, id);
        QVERIFY(!s.sawEnd(kBob));
        QCOMPARE(s.kamailio.logLines(kSaved).size(), saved);
        QCOMPARE(s.kamailio.logLines(kUnregister).size(), unregistered);
        QCOMPARE(s.phone->settings().transport, SipTransport::Udp);
        QCOMPARE(s.phone->registration(), RegistrationState::registered());

        s.phone->anrufe().hangup(*s.callWith(kBob));
        QVERIFY(!bob->waitEvent("CALL_CLOSED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), 10000);

        if (!changed) {
            AccountFixture::settle(1000);
            QCOMPARE(s.kamailio.logLines(kSaved).size(), saved);
            QCOMPARE(s.phone->settings().transport, SipTransport::Udp);
            return;
        }
        // Now the new settings: the account is registered again, over TCP.
        QCOMPARE(s.phone->settings().transport, SipTransport::Tcp);
        QVERIFY2(s.kamailio.waitForLog(QRegularExpression("KSAVED user=anna21 proto=tcp ")), qPrintable(s.dump()));
        QTRY_COMPARE_WITH_TIMEOUT(s.phone->registration(), RegistrationState::registered(), 15000);
        QVERIFY(s.logLines().contains(QString("Registriere anna21@%1 (TCP)").arg(s.domain)));
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneReprovisionE2e)
#include "tst_softphone_reprovision_e2e.moc"
