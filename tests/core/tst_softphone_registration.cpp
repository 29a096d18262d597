// The Softphone end to end without a screen: a signed-in session in a real keyring, the
// account provisioned by the fake service over HTTPS, the real SIP engine registering at
// kamailio on loopback; then a registrar restart and a network change.

#include "account_fixture.h"
#include "kamailio.h"
#include "keyring_home.h"
#include "softphone_rig.h"

#include "engine/sip_engine.h"
#include "service/zelvano_account.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using namespace std::chrono_literals;
using testsupport::AccountFixture;

namespace {

int countOf(const QStringList &lines, const QString &text)
{
    return int(lines.count(text));
}

} // namespace

class TestSoftphoneRegistration : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        // The home is also where the SIP stack keeps its data.
        QVERIFY(home_.start());
    }

    void cleanup()
    {
        SipEngine &engine = SipEngine::shared();
        if (engine.isRunning()) {
            engine.shutdown();
            engine.setRunning(false);
        }
    }

    // WHEN the phone starts again with the credentials stored by an earlier launch THEN
    // they register once; the start's provisioning yields the same credentials and leaves
    // the account alone (no un-REGISTER, no second account), and a fresh REGISTER later
    // still has the credentials.
    void laterLaunchKeepsCredentials()
    {
        testsupport::KamailioPeer kamailio({{{"anna21", "sip-pass-anna"}}, nullptr});
        QVERIFY(kamailio.start());
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        const QString domain = QString("localhost:%1").arg(kamailio.port());
        fixture.provisioning().extension("user-anna").sip = QJsonObject{
            {"username", "anna21"}, {"password", "sip-pass-anna"}, {"domain", domain}, {"transport", "tcp"}};
        QVERIFY(fixture.signInAnna());
        rig.storeSettings({domain, "", "anna21", "sip-pass-anna", SipTransport::Tcp, SipSettingsSource::Zelvano});

        rig.parts.engine = &SipEngine::shared();
        rig.parts.client = [&] { return fixture.service().client(rig.clock); };
        Softphone &phone = rig.build();
        QTRY_COMPARE_WITH_TIMEOUT(phone.registration(), RegistrationState::registered(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Zelvano: Nebenstelle 21 provisioniert (App-Start)"),
                                 15000);
        // One account, added once.
        QCOMPARE(texts(phone.log()).filter(QRegularExpression("^Registriere ")).size(), 1);
        QCOMPARE(texts(phone.log()).count("Registriere anna21@" + domain + " (TCP)"), 1);
        QVERIFY(kamailio.logLines(QRegularExpression("KSAVED user=anna21 proto=tcp .* expires=0")).isEmpty());

        // A fresh REGISTER (new connection, new challenge) needs the credentials again.
        rig.path->update({true, NetworkPath::Wifi, {"192.168.1.1"}});
        rig.path->update({true, NetworkPath::Wifi, {"192.168.2.1"}});
        rig.advance(std::chrono::seconds(1));
        QVERIFY(texts(phone.log()).contains("Netzwechsel wifi -> wifi"));
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Netzwechsel abgeschlossen"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(phone.registration(), RegistrationState::registered(), 15000);
        QVERIFY2(texts(phone.log()).filter("Registrierung fehlgeschlagen").isEmpty(),
                 qPrintable(phone.log().join('\n')));
    }

    // WHEN the phone starts signed in THEN it provisions, registers at the registrar,
    // registers again after the registrar restarted, and again after a network change.
    void registersAndStaysRegistered()
    {
        testsupport::KamailioPeer kamailio({{{"anna21", "sip-pass-anna"}}, nullptr});
        QVERIFY(kamailio.start());

        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        // Anna's extension at the registrar on loopback (its port in the domain, no separate
        // server); TCP, so that a restart is noticed.
        const QString domain = QString("localhost:%1").arg(kamailio.port());
        fixture.provisioning().extension("user-anna").sip = QJsonObject{
            {"username", "anna21"}, {"password", "sip-pass-anna"}, {"domain", domain}, {"transport", "tcp"}};
        QVERIFY(fixture.signInAnna());

        rig.parts.engine = &SipEngine::shared();
        rig.parts.client = [&] { return fixture.service().client(rig.clock); };
        Softphone &phone = rig.build();
        QVERIFY(rig.parts.engine == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(SipEngine::shared().isRunning(), 15000);

        const QString registered = "Registriert als sip:anna21@" + domain;
        QTRY_COMPARE_WITH_TIMEOUT(phone.registration(), RegistrationState::registered(), 15000);
        QCOMPARE(countOf(texts(phone.log()), registered), 1);
        QVERIFY(texts(phone.log()).contains("Registriere anna21@" + domain + " (TCP)"));
        QVERIFY(kamailio.waitForLog(QRegularExpression("KSAVED user=anna21 proto=tcp"), 1));

        // The registrar goes away and comes back with an empty location table.
        kamailio.stop();
        QTRY_VERIFY_WITH_TIMEOUT(phone.registration() != RegistrationState::registered(), 10000);
        QVERIFY(kamailio.start());
        QTRY_COMPARE_WITH_TIMEOUT(phone.registration(), RegistrationState::registered(), 20000);
        QCOMPARE(countOf(texts(phone.log()), registered), 2);
        QVERIFY(kamailio.waitForLog(QRegularExpression("KSAVED user=anna21 proto=tcp"), 2));

        // The network moves to another interface: once settled, the stack reconnects and
        // the account registers anew.
        rig.path->update({true, NetworkPath::Wifi, {"192.168.1.1"}});
        rig.advance(5s);
        rig.path->update({true, NetworkPath::WiredEthernet, {"10.0.0.1"}});
        rig.advance(1s);
        QVERIFY(texts(phone.log()).contains("Netzwechsel wifi -> ethernet"));
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Netzwechsel abgeschlossen"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(phone.registration(), RegistrationState::registered(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(countOf(texts(phone.log()), registered), 3, 15000);
        QVERIFY(kamailio.waitForLog(QRegularExpression("KSAVED user=anna21 proto=tcp"), 3));
        // Passwords never reach the activity log.
        for (const QString &line : phone.log()) QVERIFY2(!line.contains("sip-pass-anna"), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneRegistration)
#include "tst_softphone_registration.moc"
