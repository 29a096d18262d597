// The Softphone's side of dial jobs, with the account and the dial-job manager running
// against the fake service (HTTPS and the realtime feed over TLS websockets) and the SIP
// engine scripted, in virtual time: a job row inserted at the service reaches the phone,
// which dials it at once or after the registration (20 s deadline, retry 3 s after a failed
// attempt), and every job is reported to the service exactly once.

#include "account_fixture.h"
#include "call_rig.h"
#include "fake_dialjobs.h"
#include "fake_features.h"
#include "fake_realtime.h"
#include "fake_logind.h"
#include "keyring_home.h"
#include "private_bus.h"

#include "core/anrufe.h"
#include "features/waehlauftrag_manager.h"
#include "service/zelvano_account.h"

#include <QJsonArray>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;
using testsupport::FakeDialJobs;

namespace {

const QString kWartet = QStringLiteral("Wartet auf die SIP-Registrierung, der Anruf startet dann automatisch.");
const QString kFrist = QStringLiteral("SIP-Registrierung nicht innerhalb von 20 s");

QString idOf(const QJsonObject &row)
{
    return row.value("id").toString().toLower();
}

// Anna signed in, her phone provisioned (caller ID "anonym" allowed and chosen, so that a
// call of her own would carry it) and subscribed to her dial jobs.
struct DialJobRig {
    DialJobRig() : fixture(rig.keychain), realtime(fixture.service()), jobs(fixture.service(), realtime, rig.clock)
    {
        testsupport::installFeatureTables(fixture.service());
        fixture.provisioning().extension("user-anna").ausgehendeRufnummern = QJsonObject{
            {"clir_erlaubt", true},
            {"auswahl",
             QJsonArray{QJsonObject{{"phone_number_id", "pn-1"}, {"rufnummer", "+4930123400"}, {"standard", true}}}}};
    }

    ~DialJobRig() { rig.phone.reset(); }

    // With `registered` false the line stays unregistered after a refused first attempt.
    bool start(bool registered = true)
    {
        if (!fixture.signInAnna()) return false;
        rig.parts.client = [this] { return fixture.service().client(rig.clock); };
        phone = &rig.start(false, false);
        if (!AccountFixture::waitUntil([this] { return rig.engine.account() && phone->account().status(); }))
            return false;
        if (registered)
            register_();
        else
            rig.raise(
                regStateJson(*rig.engine.account(), false, 503, "Service Unavailable", "sip:anna21@sip.zelvano.test"));
        phone->setAusgehendeRufnummer(AusgehendeRufnummer::anonym());
        if (!AccountFixture::waitUntil(
                [this] { return phone->waehlauftraege().realtime().state() == ZelvanoRealtime::State::Subscribed; }))
            return false;
        // The reload after the subscription has found nothing.
        if (!AccountFixture::waitUntil([this] { return fixture.service().requestCount(FakeDialJobs::readPath) > 0; }))
            return false;
        AccountFixture::settle(100);
        rig.engine.clearCalls();
        return true;
    }

    // The service withdraws this device's SIP access: the provisioning that a refused
    // registration asks for (once the last one is older than the cool-down) fails, and the
    // phone gives its SIP account up.
    bool revokeAtService()
    {
        fixture.provisioning().revokeDevice(phone->account().geraeteId());
        rig.raise(regStateJson(*rig.engine.account(), false, 403, "Forbidden", "sip:anna21@sip.zelvano.test"));
        return AccountFixture::waitUntil([this] { return !rig.engine.account(); });
    }

    // The user signs out in the app: the device is withdrawn at the service, the session
    // ends and the phone gives its SIP account up.
    bool signOut()
    {
        phone->account().signOut();
        return AccountFixture::waitUntil([this] { return !rig.engine.account(); });
    }

    void register_() { rig.raise(regStateJson(*rig.engine.account(), true, 200, "OK", "sip:anna21@sip.zelvano.test")); }

    // How many jobs the manager has handed over to the phone so far.
    int handedOver() const { return int(rig.logLines().filter(" uebernommen: ").size()); }

    // A new job inserted at the service; answers once the phone has it.
    QJsonObject arrive(QJsonObject row = QJsonObject())
    {
        if (row.isEmpty()) row = jobs.newJob("user-anna");
        const int before = handedOver();
        jobs.insert(row);
        if (!AccountFixture::waitUntil([&] { return handedOver() > before; })) return QJsonObject();
        return row;
    }

    // Moves virtual time second by second, so that the feed's heartbeats are answered.
    void advance(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            rig.advance(std::chrono::seconds(1));
            AccountFixture::settle(5);
        }
    }

    QStringList reports(const QString &id) const
    {
        QStringList out;
        for (const auto &report : jobs.reports())
            if (report.auftragId.compare(id, Qt::CaseInsensitive) == 0)
                out << report.status + (report.fehler ? ": " + *report.fehler : QString());
        return out;
    }

    QList<testsupport::ScriptedSipEngine::Call> makes() const { return rig.engine.callsOf("ksip_call_make"); }

    CallRig rig;
    AccountFixture fixture;
    testsupport::FakeRealtime realtime;
    FakeDialJobs jobs;
    Softphone *phone = nullptr;
};

} // namespace

class TestSoftphoneDialJobs : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;
    testsupport::PrivateBus systemBus_{testsupport::PrivateBus::Kind::System};

private slots:
    void initTestCase()
    {
        QVERIFY(home_.prepare());
        // The system bus first (sleep and wake): the process's first D-Bus use fixes both
        // bus addresses.
        QVERIFY(systemBus_.start());
        QVERIFY(home_.keyring.start());
    }

    // WHEN a job arrives while the line is registered and idle THEN the window comes forward
    // and the job's number is called at once, with the job's identifier in lower case and no
    // caller ID; the job is reported started once, and neither the end of its call nor the
    // manager's start time-out reports it again.
    void registeredAndIdleDialsAtOnce()
    {
        DialJobRig r;
        QVERIFY(r.start());
        QJsonObject row = r.jobs.newJob("user-anna");
        row["id"] = row.value("id").toString().toUpper();
        const int windows = r.rig.windowShown;

        QVERIFY(!r.arrive(row).isEmpty());

        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(1).toString(), "sip:+49301234567@sip.zelvano.test");
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(row));
        QCOMPARE(r.rig.windowShown, windows + 1);
        QVERIFY(!r.phone->waehlauftragVorbelegung());
        QVERIFY(r.rig.logLines().contains("Rufe +49301234567 an (Waehlauftrag)"));
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"gestartet"});

        const qint32 callId = r.phone->calls().first().id;
        r.rig.raise(stateJson(callId, "CONFIRMED", false));
        r.rig.raise(stateJson(callId, "DISCONNECTED", false));
        QVERIFY(r.phone->calls().isEmpty());
        r.advance(31);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)), QStringList{"gestartet"});
        QCOMPARE(r.jobs.status(row.value("id").toString()), "gestartet");
    }

    // WHEN a job's number is written in digits of another script THEN every digit is dialled,
    // as its ASCII digit; a number with a sign that is no digit is not dialled at all.
    void numbersInOtherScriptsAreDialledWhole_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<QString>("expectedUri"); // empty: no call, the job fails
        QTest::newRow("full-width") << QString::fromUtf8("+49 ３０ 1234567") << "sip:+49301234567@sip.zelvano.test";
        QTest::newRow("Arabic-Indic") << QString::fromUtf8("٠٣٠ ١٢٣٤٥٦٧") << "sip:0301234567@sip.zelvano.test";
        QTest::newRow("fraction") << QString::fromUtf8("030 1234½") << QString();
    }

    void numbersInOtherScriptsAreDialledWhole()
    {
        QFETCH(QString, nummer);
        QFETCH(QString, expectedUri);
        DialJobRig r;
        QVERIFY(r.start());
        QJsonObject row = r.jobs.newJob("user-anna");
        row["ziel_nummer_kanonisch"] = nummer;

        if (expectedUri.isEmpty()) {
            r.jobs.insert(row);
            QTRY_COMPARE_WITH_TIMEOUT(r.reports(idOf(row)), QStringList{"fehlgeschlagen: Zielnummer nicht waehlbar"},
                                      15000);
            QVERIFY(r.makes().isEmpty());
            return;
        }
        QVERIFY(!r.arrive(row).isEmpty());
        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(1).toString(), expectedUri);
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"gestartet"});
    }

    // WHEN the job's call cannot be created THEN the job is reported failed with the error's
    // text, once; a job that waited for the registration keeps its card as a manual one.
    void callCreationFails_data()
    {
        QTest::addColumn<bool>("waited");
        QTest::newRow("registered") << false;
        QTest::newRow("after waiting for the registration") << true;
    }

    void callCreationFails()
    {
        QFETCH(bool, waited);
        DialJobRig r;
        QVERIFY(r.start(!waited));
        r.rig.engine.setResult("ksip_call_make", -1);

        const QJsonObject row = r.arrive();
        QVERIFY(!row.isEmpty());
        if (waited) r.register_();

        QCOMPARE(r.makes().size(), 1);
        QVERIFY(r.phone->calls().isEmpty());
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"fehlgeschlagen: ksip_call_make fehlgeschlagen (-1)"});
        QVERIFY(r.rig.logLines().contains("Anruf konnte nicht gestartet werden: ksip_call_make fehlgeschlagen (-1)"));
        if (waited) {
            QVERIFY(r.phone->waehlauftragVorbelegung());
            QCOMPARE(r.phone->waehlauftragVorbelegung()->automatisch, false);
            QCOMPARE(r.phone->waehlauftragVorbelegung()->hinweis,
                     QString("Anruf konnte nicht gestartet werden (ksip_call_make fehlgeschlagen (-1)). "
                             "Erneut mit \u201EAnruf taetigen\u201C."));
        } else {
            QVERIFY(!r.phone->waehlauftragVorbelegung());
        }
        r.advance(31);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)).size(), 1);
    }

    // WHEN a job arrives while the line is not registered THEN it waits with an automatic
    // card, the registration is switched on again, a failed attempt is retried 3 s later, and
    // the call starts as soon as the registration stands within 20 s; nothing is given up.
    void waitsForTheRegistration_data()
    {
        QTest::addColumn<bool>("failedAttempt");
        QTest::addColumn<int>("registeredAfter");
        QTest::newRow("registered after 5 s") << false << 5;
        QTest::newRow("registered just before the deadline") << false << 19;
        QTest::newRow("failed attempt, retried, then registered") << true << 12;
    }

    void waitsForTheRegistration()
    {
        QFETCH(bool, failedAttempt);
        QFETCH(int, registeredAfter);
        DialJobRig r;
        QVERIFY(r.start(false));
        const int32_t accId = *r.rig.engine.account();

        const QJsonObject row = r.arrive();
        QVERIFY(!row.isEmpty());

        QVERIFY(r.makes().isEmpty());
        QCOMPARE(r.rig.engine.callsOf("ksip_account_set_registration").size(), 1);
        QCOMPARE(r.rig.engine.callsOf("ksip_account_set_registration").first().arguments, QVariantList({accId, true}));
        QCOMPARE(r.phone->registration(), RegistrationState::registering());
        QVERIFY(r.phone->waehlauftragVorbelegung());
        QCOMPARE(r.phone->waehlauftragVorbelegung()->auftrag.id, QUuid::fromString(idOf(row)));
        QCOMPARE(r.phone->waehlauftragVorbelegung()->automatisch, true);
        QCOMPARE(r.phone->waehlauftragVorbelegung()->hinweis, kWartet);
        QVERIFY(r.rig.logLines().contains("Waehlauftrag wartet auf Registrierung (bis 20 s)"));
        // While a job waits the manager takes no further one.
        QVERIFY(!r.phone->waehlauftragStarter().canStart());

        int elapsed = 0;
        if (failedAttempt) {
            r.advance(1);
            r.rig.raise(regStateJson(accId, false, 503, "Service Unavailable", "sip:anna21@sip.zelvano.test"));
            QCOMPARE(r.phone->waehlauftragVorbelegung()->hinweis,
                     QString("Registrierung fehlgeschlagen (503 Service Unavailable), neuer Versuch ..."));
            r.advance(2);
            QCOMPARE(r.rig.engine.callsOf("ksip_account_set_registration").size(), 1);
            r.advance(1);
            QCOMPARE(r.rig.engine.callsOf("ksip_account_set_registration").size(), 2);
            QVERIFY(r.rig.logLines().contains("Waehlauftrag: Registrierung erneut angestossen"));
            QCOMPARE(r.phone->registration(), RegistrationState::registering());
            // A further failure is retried again 3 s after it.
            r.advance(1);
            r.rig.raise(regStateJson(accId, false, 503, "Service Unavailable", "sip:anna21@sip.zelvano.test"));
            r.advance(3);
            QCOMPARE(r.rig.engine.callsOf("ksip_account_set_registration").size(), 3);
            elapsed = 8;
        }
        r.advance(registeredAfter - elapsed);
        QVERIFY(r.makes().isEmpty());
        r.register_();

        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(row));
        QVERIFY(!r.phone->waehlauftragVorbelegung());
        QVERIFY(r.phone->waehlauftragStarter().wartende().isEmpty());
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"gestartet"});

        // The deadline and the retry are gone with the queue.
        const int registrations = r.rig.engine.callsOf("ksip_account_set_registration").size();
        r.advance(25);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)), QStringList{"gestartet"});
        QCOMPARE(r.rig.engine.callsOf("ksip_account_set_registration").size(), registrations);
        QVERIFY(r.rig.logLines().filter("Waehlauftrag aufgegeben").isEmpty());
    }

    // WHEN no registration comes within 20 s THEN the job is reported failed once, the card
    // stays as a manual one, a later registration does not dial it, and "Anrufen" dials the
    // number as the user's own call.
    void deadlinePasses()
    {
        DialJobRig r;
        QVERIFY(r.start(false));
        const QJsonObject row = r.arrive();
        QVERIFY(!row.isEmpty());

        r.advance(19);
        QVERIFY(r.reports(idOf(row)).isEmpty());
        r.advance(1);

        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"fehlgeschlagen: " + kFrist});
        QVERIFY(r.rig.logLines().contains("Waehlauftrag aufgegeben: " + kFrist));
        QVERIFY(r.phone->waehlauftragStarter().wartende().isEmpty());
        QVERIFY(r.phone->waehlauftragVorbelegung());
        QCOMPARE(r.phone->waehlauftragVorbelegung()->automatisch, false);
        QCOMPARE(r.phone->waehlauftragVorbelegung()->hinweis,
                 "Automatischer Start nicht moeglich (" + kFrist +
                     "). Sobald die Registrierung steht: \u201EAnruf taetigen\u201C.");

        r.register_();
        QVERIFY(r.makes().isEmpty());

        r.phone->callVorbelegung();
        QVERIFY(!r.phone->waehlauftragVorbelegung());
        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(1).toString(), "sip:+49301234567@sip.zelvano.test");
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-CLI: anonym");

        r.advance(15);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)).size(), 1);
    }

    // WHEN a waiting job is discarded, or the SIP account goes THEN it is settled once with
    // the matching text, the card goes, and neither the deadline nor a registration acts on it.
    // Signing out ends the session before the SIP account goes: the job is given up, but its
    // report can no longer reach the service, and the log says so.
    // (Incomplete settings give the account up the same way: tst_sip_registration.cpp.)
    void waitingJobEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("expected");
        // clang-format off
        QTest::newRow("card discarded") << "discard" << QStringList{"abgebrochen: Vom Nutzer verworfen"};
        QTest::newRow("provisioning revoked") << "revoke" << QStringList{"fehlgeschlagen: SIP-Konto entfernt"};
        QTest::newRow("signed out") << "signOut" << QStringList{};
        // clang-format on
    }

    void waitingJobEnds()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, expected);
        DialJobRig r;
        QVERIFY(r.start(false));
        const int32_t accId = *r.rig.engine.account();
        // Past the provisioning's cool-down, so that the service is asked again.
        if (how == "revoke") r.advance(ZelvanoAccount::kReprovisionCooldownSeconds + 1);
        const QJsonObject row = r.arrive();
        QVERIFY(!row.isEmpty());
        r.advance(2);

        if (how == "discard")
            r.phone->discardVorbelegung();
        else if (how == "signOut")
            QVERIFY(r.signOut());
        else
            QVERIFY(r.revokeAtService());

        QVERIFY(!r.phone->waehlauftragVorbelegung());
        QVERIFY(r.phone->waehlauftragStarter().wartende().isEmpty());
        if (expected.isEmpty())
            QTRY_COMPARE(
                r.rig.logLines().filter("Waehlauftrag: Status fehlgeschlagen konnte nicht gemeldet werden").size(), 1);
        QTRY_COMPARE(r.reports(idOf(row)), expected);
        r.advance(25);
        r.rig.raise(regStateJson(accId, true, 200, "OK", "sip:anna21@sip.zelvano.test"));
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)), expected);
        QVERIFY(r.makes().isEmpty());
        QCOMPARE(r.rig.logLines().filter("Waehlauftrag aufgegeben: SIP-Konto entfernt").size(),
                 how == "discard" ? 0 : 1);

        // "Verwerfen" on a card whose job no longer waits reports nothing.
        r.phone->discardVorbelegung();
        AccountFixture::settle(100);
        QCOMPARE(r.reports(idOf(row)), expected);
    }

    // WHEN the line is busy with a ringing call by the time the registration comes THEN the
    // waiting job is not dialled but reported cancelled ("Geraet belegt").
    void busyWhenTheRegistrationComes()
    {
        DialJobRig r;
        QVERIFY(r.start(false));
        const QJsonObject row = r.arrive();
        QVERIFY(!row.isEmpty());

        r.rig.raise(incomingJson(7, "<sip:0309999@sip.zelvano.test>"));
        QVERIFY(r.phone->anrufe().ringingCall());
        r.register_();

        QVERIFY(r.makes().isEmpty());
        QVERIFY(r.phone->waehlauftragStarter().wartende().isEmpty());
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"abgebrochen: Geraet belegt"});
        // The card no longer promises to start by itself: the job is over at the service.
        QVERIFY(r.phone->waehlauftragVorbelegung());
        QCOMPARE(r.phone->waehlauftragVorbelegung()->automatisch, false);
        QCOMPARE(
            r.phone->waehlauftragVorbelegung()->hinweis,
            QString("Anruf konnte nicht gestartet werden (Geraet belegt). Erneut mit \u201EAnruf taetigen\u201C."));
        r.advance(31);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)).size(), 1);
    }

    // WHEN a job is handed over but the phone cannot start it (the SIP account went away
    // after the manager asked, or holding the connected call fails) THEN no call is placed
    // and the job is reported failed once, with the reason.
    void startFailuresAreReported_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("report");
        // clang-format off
        QTest::newRow("no SIP account") << "no account" << "fehlgeschlagen: Kein SIP-Konto";
        QTest::newRow("holding the call fails") << "hold fails" << "fehlgeschlagen: Halten fehlgeschlagen";
        // clang-format on
    }

    void startFailuresAreReported()
    {
        QFETCH(QString, situation);
        QFETCH(QString, report);
        DialJobRig r;
        QVERIFY(r.start());
        if (situation == "no account") {
            // The manager's answer was given before the account was withdrawn.
            r.advance(ZelvanoAccount::kReprovisionCooldownSeconds + 1);
            QVERIFY(r.revokeAtService());
            r.phone->waehlauftraege().kannWaehlen = [] { return true; };
        } else {
            const qint32 id = r.rig.connectedOutgoing("0301111");
            QVERIFY(id >= 0);
            r.rig.engine.setResult("ksip_call_hold", -5);
            r.rig.engine.clearCalls();
        }

        const QJsonObject row = r.arrive();
        QVERIFY(!row.isEmpty());
        QVERIFY(r.makes().isEmpty());
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{report});
        if (situation == "hold fails") {
            QCOMPARE(r.phone->calls().size(), 1);
            QVERIFY(!r.phone->calls().first().onHold);
            QVERIFY(r.rig.logLines().contains(
                "Halten vor zweitem Anruf fehlgeschlagen: ksip_call_hold fehlgeschlagen (-5)"));
        }
        r.advance(31);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(idOf(row)).size(), 1);
    }

    // WHEN a job arrives while a call rings THEN the manager puts it back; once the call has
    // ended the job is claimed again and dialled.
    void deferredJobIsRetriedAfterTheCallEnds()
    {
        DialJobRig r;
        QVERIFY(r.start());
        r.rig.raise(incomingJson(7, "<sip:0309999@sip.zelvano.test>"));
        QVERIFY(r.phone->anrufe().ringingCall());
        const QJsonObject row = r.jobs.newJob("user-anna");
        r.jobs.insert(row);
        QVERIFY(AccountFixture::waitUntil(
            [&] { return !r.rig.logLines().filter("zurueckgestellt: Geraet ist belegt").isEmpty(); }));
        QVERIFY(r.makes().isEmpty());
        QVERIFY(r.jobs.claims().isEmpty());

        r.rig.raise(stateJson(7, "DISCONNECTED", true, 487, "Request Terminated", "<sip:0309999@sip.zelvano.test>"));
        QVERIFY(AccountFixture::waitUntil([&] { return !r.makes().isEmpty(); }));
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(row));
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"gestartet"});
    }

    // WHEN the network changes or the computer wakes, with a job created at the service while
    // the phone heard nothing of it THEN the manager resumes, reloads the open jobs and the
    // job is dialled (after a wake once the registration is back).
    void managerResumesAfterNetworkChangeAndWake_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("network change") << "network";
        QTest::newRow("wake") << "wake";
    }

    void managerResumesAfterNetworkChangeAndWake()
    {
        QFETCH(QString, trigger);
        testsupport::FakeLogind logind;
        QVERIFY(logind.start());
        DialJobRig r;
        QVERIFY(r.start());
        r.rig.path->update({true, NetworkPath::Wifi, {"192.168.1.1"}});
        r.advance(2);
        r.rig.engine.clearCalls();
        // Written at the service without a realtime message (the feed missed it).
        const QJsonObject row = r.jobs.newJob("user-anna");
        r.jobs.seed(row);
        const int reads = r.fixture.service().requestCount(FakeDialJobs::readPath);

        if (trigger == "network") {
            r.rig.path->update({true, NetworkPath::Wifi, {"192.168.2.1"}});
            r.advance(2);
            QCOMPARE(r.rig.engine.count("ksip_handle_ip_change"), 1);
        } else {
            logind.prepareForSleep(false);
            QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registering(), 5000);
        }
        QVERIFY(AccountFixture::waitUntil(
            [&] { return r.fixture.service().requestCount(FakeDialJobs::readPath) > reads; }));
        QVERIFY(AccountFixture::waitUntil([&] { return r.handedOver() == 1; }));
        if (trigger == "wake") {
            QVERIFY(r.makes().isEmpty());
            r.register_();
        }
        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(row));
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"gestartet"});
    }

    // WHEN a job was announced while the application was in the background THEN becoming
    // active processes it (claimed and dialled), and the stale contacts are loaded again.
    void activationProcessesWaitingJobsAndStaleContacts()
    {
        DialJobRig r;
        QVERIFY(r.start());
        r.phone->waehlauftraege().istAktiv = [] { return false; };
        const QJsonObject row = r.jobs.newJob("user-anna");
        r.jobs.insert(row);
        QVERIFY(AccountFixture::waitUntil([&] { return !r.phone->waehlauftraege().wartenAufTipp().isEmpty(); }));
        QVERIFY(r.jobs.claims().isEmpty());
        QVERIFY(r.makes().isEmpty());
        const int contactReads = r.fixture.service().requestCount("/rest/v1/contacts");

        r.phone->waehlauftraege().istAktiv = [] { return true; };
        r.phone->appDidBecomeActive();
        QVERIFY(AccountFixture::waitUntil([&] { return !r.makes().isEmpty(); }));
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(row));
        QTRY_COMPARE(r.reports(idOf(row)), QStringList{"gestartet"});
        QVERIFY(r.phone->waehlauftraege().wartenAufTipp().isEmpty());
        // The contacts were never loaded for this user (empty): they are loaded now.
        QVERIFY(AccountFixture::waitUntil(
            [&] { return r.fixture.service().requestCount("/rest/v1/contacts") > contactReads; }));
    }

    // WHEN two jobs are claimed at once while the line is not registered THEN one waits and
    // the other is reported cancelled; the registration dials only the waiting one.
    void twoJobsWhileUnregistered()
    {
        DialJobRig r;
        QVERIFY(r.start(false));
        const QJsonObject first = r.jobs.newJob("user-anna");
        const QJsonObject second = r.jobs.newJob("user-anna");
        // The first claim is answered late, so both are in flight together.
        r.fixture.service().delayNext(FakeDialJobs::claimPath, 400);
        r.jobs.insert(first);
        r.jobs.insert(second);

        QTRY_COMPARE(r.reports(idOf(first)), QStringList{"abgebrochen: Geraet belegt"});
        QCOMPARE(r.phone->waehlauftragStarter().wartende().size(), 1);
        QCOMPARE(r.phone->waehlauftragStarter().wartende().first().id, QUuid::fromString(idOf(second)));

        r.register_();
        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(second));
        QTRY_COMPARE(r.reports(idOf(second)), QStringList{"gestartet"});
        AccountFixture::settle(200);
        QCOMPARE(r.reports(idOf(first)).size(), 1);
    }

    // WHEN rows arrive whose identifier is not a plain UUID THEN none of them is claimed or
    // dialled, so no such text can reach a SIP header; a proper job after them is.
    void onlyUuidsReachTheHeader()
    {
        DialJobRig r;
        QVERIFY(r.start());
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QStringList badIds{"not-a-uuid", "{" + uuid + "}", uuid + "\r\nX-Evil: 1", QString(uuid).remove('-'),
                                 uuid.left(35)};
        for (const QString &id : badIds) {
            QJsonObject row = r.jobs.newJob("user-anna");
            row["id"] = id;
            r.jobs.insert(row);
        }
        const QJsonObject good = r.arrive();
        QVERIFY(!good.isEmpty());

        QCOMPARE(r.makes().size(), 1);
        QCOMPARE(r.makes().first().arguments.value(2).toString(), "X-Kavoro-Waehlauftrag: " + idOf(good));
        QCOMPARE(r.jobs.claims().size(), 1);
        QCOMPARE(r.jobs.claims().first().auftragId, idOf(good));
    }

    // WHEN a dial-job notification is clicked THEN the main window comes forward, even for a
    // job the manager does not know.
    void notificationTapShowsTheWindow()
    {
        DialJobRig r;
        QVERIFY(r.start());
        const int windows = r.rig.windowShown;
        r.rig.notifier->onWaehlauftrag(QUuid::createUuid());
        QCOMPARE(r.rig.windowShown, windows + 1);
        AccountFixture::settle(100);
        QVERIFY(r.makes().isEmpty());
    }
};

QTEST_MAIN(TestSoftphoneDialJobs)
#include "tst_softphone_dialjobs.moc"
