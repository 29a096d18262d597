// Dial jobs end to end without a screen: a job row inserted at the fake service reaches the
// Softphone over the realtime feed (TLS websockets), is claimed, and is dialled by the real
// SIP engine through kamailio on loopback to a baresip phone, with the job's header on the
// wire; the outcome is reported back to the service. The Softphone's own timers run on a
// virtual clock, so that the registration deadline is reached on demand.

#include "account_fixture.h"
#include "baresip.h"
#include "fake_dialjobs.h"
#include "fake_features.h"
#include "fake_realtime.h"
#include "fake_logind.h"
#include "kamailio.h"
#include "private_bus.h"
#include "sip_phone_home.h"
#include "softphone_rig.h"

#include "core/anrufe.h"
#include "engine/sip_engine.h"
#include "features/waehlauftrag_manager.h"
#include "service/zelvano_account.h"

#include <QJsonArray>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>

using namespace kavoro;
using namespace softphonetest;
using namespace std::chrono_literals;
using testsupport::AccountFixture;
using testsupport::FakeDialJobs;

namespace {

const QString kCallee = QStringLiteral("0301234567");

// The real engine, except that creating a call fails: the one state of the bridge that
// cannot be brought about from outside on demand. Everything else goes to the engine.
class CallRefusingEngine : public SipEngineInterface {
public:
    explicit CallRefusingEngine(SipEngineInterface &real) : real_(real)
    {
        connect(&real_, &SipEngineInterface::eventReceived, this, &SipEngineInterface::eventReceived);
    }

    QString version() const override { return real_.version(); }
    int32_t start(const QString &userAgent, int32_t logLevel) override
    {
        const int32_t result = real_.start(userAgent, logLevel);
        if (result == 0) real_.setRunning(true);
        return result;
    }
    int32_t shutdown() override { return real_.shutdown(); }
    int32_t setCaPem(const QByteArray &pem) override { return real_.setCaPem(pem); }
    SipAccountAdded addAccount(const SipAccountConfig &config) override { return real_.addAccount(config); }
    int32_t removeAccount(int32_t accId) override { return real_.removeAccount(accId); }
    int32_t setRegistration(int32_t accId, bool on) override { return real_.setRegistration(accId, on); }
    int32_t setSuspended(bool suspended) override { return real_.setSuspended(suspended); }
    bool isSuspended() override { return real_.isSuspended(); }
    int32_t handleIpChange() override { return real_.handleIpChange(); }
    int32_t makeCall(int32_t, const QString &, const QString &) override { return -5; }
    int32_t makeCallNoHeaders(int32_t, const QString &) override { return -5; }
    int32_t answerCall(int32_t callId, int32_t statusCode) override { return real_.answerCall(callId, statusCode); }
    int32_t hangupCall(int32_t callId, int32_t statusCode) override { return real_.hangupCall(callId, statusCode); }
    int32_t holdCall(int32_t callId) override { return real_.holdCall(callId); }
    int32_t unholdCall(int32_t callId) override { return real_.unholdCall(callId); }
    int32_t sendDtmf(int32_t callId, const QString &digits) override { return real_.sendDtmf(callId, digits); }
    int32_t transfer(int32_t callId, const QString &dstUri) override { return real_.transfer(callId, dstUri); }
    int32_t transferAttended(int32_t callId, int32_t dstCallId) override
    {
        return real_.transferAttended(callId, dstCallId);
    }
    int32_t setMute(int32_t callId, bool mute) override { return real_.setMute(callId, mute); }
    QList<SipAudioDevice> listAudioDevices() override { return real_.listAudioDevices(); }
    int32_t setAudioDevices(int32_t capture, int32_t playback) override
    {
        return real_.setAudioDevices(capture, playback);
    }
    int32_t enableAudio(bool on) override { return real_.enableAudio(on); }
    bool isAudioEnabled() override { return real_.isAudioEnabled(); }

private:
    SipEngineInterface &real_;
};

// A peer process and all its descendants held still (SIGSTOP) until thawed: the registrar
// keeps its ports and connections but answers nothing, as an overloaded or cut-off server.
class Frozen {
public:
    explicit Frozen(qint64 pid)
    {
        QList<qint64> pending{pid};
        while (!pending.isEmpty()) {
            const qint64 next = pending.takeFirst();
            pids_.append(next);
            pending.append(childrenOf(next));
        }
        for (qint64 each : pids_) ::kill(pid_t(each), SIGSTOP);
    }
    ~Frozen() { thaw(); }

    void thaw()
    {
        for (qint64 each : pids_) ::kill(pid_t(each), SIGCONT);
        pids_.clear();
    }

private:
    static QList<qint64> childrenOf(qint64 parent)
    {
        QList<qint64> children;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid) continue;
            QFile stat("/proc/" + entry + "/stat");
            if (!stat.open(QIODevice::ReadOnly)) continue;
            // "pid (comm) state ppid ...": the name may contain blanks, so count from ')'.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == parent) children.append(pid);
        }
        return children;
    }

    QList<qint64> pids_;
};

// Anna's phone (extension anna21 over TCP at kamailio), the callee's baresip phone at the
// same registrar, and the fake service with her dial jobs.
struct SipDialJobRig {
    SipDialJobRig()
        : fixture(rig.keychain), realtime(fixture.service()), jobs(fixture.service(), realtime, rig.clock),
          kamailio({{{"anna21", "sip-pass-anna"}, {kCallee, "callee-pw"}}, nullptr})
    {
        testsupport::installFeatureTables(fixture.service());
        // A caller ID of her own that her calls could carry, so that its absence means something.
        fixture.provisioning().extension("user-anna").ausgehendeRufnummern = QJsonObject{
            {"clir_erlaubt", true},
            {"auswahl",
             QJsonArray{QJsonObject{{"phone_number_id", "pn-1"}, {"rufnummer", "+4930123400"}, {"standard", true}}}}};
    }

    ~SipDialJobRig() { rig.phone.reset(); }

    bool startCallee()
    {
        callee = std::make_unique<testsupport::Baresip>();
        testsupport::Baresip::Options o;
        o.user = kCallee;
        o.password = "callee-pw";
        o.registrar = QString("localhost:%1").arg(kamailio.port());
        if (!callee->start(o)) {
            qWarning().noquote() << callee->output();
            return false;
        }
        return kamailio.waitForLog(QRegularExpression("KSAVED user=" + kCallee));
    }

    // The phone signed in and provisioned for the registrar, subscribed to the dial jobs.
    bool startPhone(SipEngineInterface &engine)
    {
        domain = QString("localhost:%1").arg(kamailio.port());
        fixture.provisioning().extension("user-anna").sip = QJsonObject{
            {"username", "anna21"}, {"password", "sip-pass-anna"}, {"domain", domain}, {"transport", "tcp"}};
        if (!fixture.signInAnna()) return false;
        rig.parts.engine = &engine;
        rig.parts.client = [this] { return fixture.service().client(rig.clock); };
        phone = &rig.build();
        phone->setAusgehendeRufnummer(AusgehendeRufnummer::anonym());
        return AccountFixture::waitUntil(
            [this] {
                return phone->registration() != RegistrationState::unregistered() &&
                       phone->waehlauftraege().realtime().state() == ZelvanoRealtime::State::Subscribed;
            },
            15000);
    }

    QJsonObject newJob()
    {
        QJsonObject row = jobs.newJob("user-anna");
        row["ziel_nummer"] = kCallee;
        row.remove("ziel_nummer_kanonisch");
        return row;
    }

    QStringList reports(const QString &id) const
    {
        QStringList out;
        for (const auto &report : jobs.reports())
            if (report.auftragId.compare(id, Qt::CaseInsensitive) == 0)
                out << report.status + (report.fehler ? ": " + *report.fehler : QString());
        return out;
    }

    // The job's INVITE as kamailio saw it once authenticated.
    QRegularExpression inviteOf(const QString &id) const
    {
        return QRegularExpression("KINVITE to=" + kCallee + " job=" + id + " cli=<null> auth=yes");
    }

    SoftphoneRig rig;
    AccountFixture fixture;
    testsupport::FakeRealtime realtime;
    FakeDialJobs jobs;
    testsupport::KamailioPeer kamailio;
    std::unique_ptr<testsupport::Baresip> callee;
    QString domain;
    Softphone *phone = nullptr;
};

} // namespace

class TestSoftphoneDialJobsSip : public QObject {
    Q_OBJECT

    testsupport::SipPhoneHome home_;
    testsupport::PrivateBus systemBus_{testsupport::PrivateBus::Kind::System};

private slots:
    void initTestCase()
    {
        // The system bus first (sleep and wake): the process's first D-Bus use fixes both
        // bus addresses.
        QVERIFY(systemBus_.start());
        QVERIFY(home_.start());
    }
    void cleanup() { testsupport::SipPhoneHome::stopSharedEngine(); }

    // WHEN a job row is inserted at the service while the phone is registered THEN it is
    // claimed, its INVITE carries the job's identifier and no caller ID through the registrar
    // to the callee, who answers, and the service has the job as started, once.
    void jobIsDialledThroughTheRegistrar()
    {
        SipDialJobRig r;
        QVERIFY(r.kamailio.start());
        QVERIFY(r.startCallee());
        QVERIFY(r.startPhone(SipEngine::shared()));
        QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registered(), 15000);

        const QJsonObject row = r.newJob();
        const QString id = row.value("id").toString();
        QVERIFY(r.jobs.insert(row) > 0);

        // (The peers' waits do not run this thread's events: the phone's side goes first.)
        QTRY_VERIFY_WITH_TIMEOUT(!r.phone->calls().isEmpty() && r.phone->calls().first().state == CallState::Confirmed,
                                 15000);
        QVERIFY(r.kamailio.waitForLog(r.inviteOf(id)));
        QVERIFY(!r.callee->waitEvent("CALL_ESTABLISHED").isEmpty());
        QCOMPARE(r.phone->calls().first().remoteUri, "sip:" + kCallee + "@" + r.domain);
        QTRY_COMPARE(r.reports(id), QStringList{"gestartet"});
        QCOMPARE(r.jobs.status(id), "gestartet");
        QCOMPARE(r.jobs.claims().size(), 1);

        // The end of the started job's call reports nothing more.
        r.phone->anrufe().hangup(r.phone->calls().first());
        QTRY_VERIFY_WITH_TIMEOUT(r.phone->calls().isEmpty(), 10000);
        AccountFixture::settle(300);
        QCOMPARE(r.reports(id), QStringList{"gestartet"});
    }

    // WHEN a job arrives while the line is not registered (the registrar does not answer)
    // THEN it waits with an automatic card; a registration within 20 s dials it, and without
    // one the job is reported failed at the deadline and nothing is dialled when the
    // registrar answers later.
    void jobWaitsForTheRegistration_data()
    {
        QTest::addColumn<bool>("registrarBackInTime");
        QTest::newRow("registrar back within 20 s") << true;
        QTest::newRow("registrar still silent at the deadline") << false;
    }

    void jobWaitsForTheRegistration()
    {
        QFETCH(bool, registrarBackInTime);
        testsupport::FakeLogind logind;
        QVERIFY(logind.start());
        SipDialJobRig r;
        QVERIFY(r.kamailio.start());
        QVERIFY(r.startCallee());
        QVERIFY(r.startPhone(SipEngine::shared()));
        QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registered(), 15000);

        // The computer wakes: the line registers anew, at a registrar that does not answer.
        Frozen registrar(r.kamailio.process().processId());
        logind.prepareForSleep(false);
        QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registering(), 5000);

        const QJsonObject row = r.newJob();
        const QString id = row.value("id").toString();
        QVERIFY(r.jobs.insert(row) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(r.phone->waehlauftragStarter().wartende().size() == 1, 10000);
        QVERIFY(r.phone->waehlauftragVorbelegung());
        QVERIFY(r.phone->waehlauftragVorbelegung()->automatisch);
        QVERIFY(texts(r.phone->log()).contains("Waehlauftrag wartet auf Registrierung (bis 20 s)"));
        QVERIFY(r.phone->calls().isEmpty());

        if (registrarBackInTime) {
            r.rig.advance(5s);
            registrar.thaw();
            QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registered(), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(
                !r.phone->calls().isEmpty() && r.phone->calls().first().state == CallState::Confirmed, 15000);
            QVERIFY(r.kamailio.waitForLog(r.inviteOf(id)));
            QVERIFY(!r.callee->waitEvent("CALL_ESTABLISHED").isEmpty());
            QTRY_COMPARE(r.reports(id), QStringList{"gestartet"});
            QVERIFY(!r.phone->waehlauftragVorbelegung());
            r.rig.advance(20s);
            AccountFixture::settle(300);
            QCOMPARE(r.reports(id), QStringList{"gestartet"});
            return;
        }

        r.rig.advance(20s);
        QTRY_COMPARE(r.reports(id), QStringList{"fehlgeschlagen: SIP-Registrierung nicht innerhalb von 20 s"});
        QCOMPARE(r.jobs.status(id), "fehlgeschlagen");
        QVERIFY(r.phone->waehlauftragVorbelegung());
        QVERIFY(!r.phone->waehlauftragVorbelegung()->automatisch);

        registrar.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registered(), 20000);
        AccountFixture::settle(500);
        QVERIFY(r.kamailio.logLines(QRegularExpression("KINVITE")).isEmpty());
        QVERIFY(r.phone->calls().isEmpty());
        QCOMPARE(r.reports(id).size(), 1);
    }

    // WHEN the job's call cannot be created THEN the service has the job as failed with the
    // error's text, and no INVITE leaves.
    void jobWhoseCallCannotBeCreated()
    {
        SipDialJobRig r;
        CallRefusingEngine engine(SipEngine::shared());
        QVERIFY(r.kamailio.start());
        QVERIFY(r.startPhone(engine));
        QTRY_COMPARE_WITH_TIMEOUT(r.phone->registration(), RegistrationState::registered(), 15000);

        const QJsonObject row = r.newJob();
        const QString id = row.value("id").toString();
        QVERIFY(r.jobs.insert(row) > 0);

        QTRY_COMPARE_WITH_TIMEOUT(r.reports(id), QStringList{"fehlgeschlagen: ksip_call_make fehlgeschlagen (-5)"},
                                  10000);
        QCOMPARE(r.jobs.status(id), "fehlgeschlagen");
        QVERIFY(r.phone->calls().isEmpty());
        QVERIFY(r.kamailio.logLines(QRegularExpression("KINVITE")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneDialJobsSip)
#include "tst_softphone_dialjobs_sip.moc"
