// Time from a dial job's row inserted at the fake service to the job's INVITE leaving the
// application: the realtime change over TLS websockets, the claim over HTTPS, the hand-over
// to the Softphone and the call made by the real SIP engine (registered over TCP at kamailio
// on loopback). The end point is the moment the bridge has sent the INVITE and named the
// call (ksip_call_make returned, the call is in the Softphone's list). The first job arrives
// during start-up, as soon as the realtime feed is subscribed; then N-1 more (N default 20,
// or the first argument), one after the other, once everything has settled; prints the median. The callee does not
// exist, so kamailio answers 404 and each call ends by itself before the next job.

#include "bench_report.h"

#include "fake_account.h"
#include "fake_dialjobs.h"
#include "fake_realtime.h"
#include "fake_service.h"
#include "kamailio.h"
#include "keyring.h"
#include "pulseaudio.h"

#include "core/softphone.h"
#include "engine/sip_engine.h"
#include "features/waehlauftrag_manager.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return condition();
}

} // namespace

int main(int argc, char **argv)
{
    // Without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("KAVORO_DATA_DIR", (home.path() + "/data").toUtf8());

    testsupport::Keyring keyring;
    testsupport::PulseAudio pulse;
    testsupport::KamailioPeer kamailio({{{"anna21", "sip-pass-anna"}}, nullptr});
    if (!keyring.start() || !pulse.start(440) || !kamailio.start()) {
        std::fprintf(stderr, "keyring, sound server or kamailio did not start\n");
        return 1;
    }

    kavoro::Clock &clock = kavoro::Clock::system();
    testsupport::FakeService service;
    testsupport::FakeProvisioning provisioning(service);
    testsupport::FakeRealtime realtime(service);
    testsupport::FakeDialJobs jobs(service, realtime, clock);
    service.addUser("anna@example.de", "anna-geheim", "user-anna");
    provisioning.addExtension("user-anna", "21", "anna21", "sip-pass-anna");
    provisioning.extension("user-anna").sip = QJsonObject{{"username", "anna21"},
                                                          {"password", "sip-pass-anna"},
                                                          {"domain", QString("localhost:%1").arg(kamailio.port())},
                                                          {"transport", "tcp"}};

    // The signed-in session, stored as the application stores it.
    kavoro::LibsecretStore secrets;
    kavoro::Keychain keychain(secrets);
    const auto session = service.issueSession("user-anna", clock.now().addSecs(3600));
    if (!kavoro::keychainWrite(keychain, "zelvano.session", session.toJson())) {
        std::fprintf(stderr, "session not stored\n");
        return 1;
    }

    kavoro::SoftphoneParts parts;
    parts.engine = &kavoro::SipEngine::shared();
    parts.clock = &clock;
    const QString defaults = home.filePath("defaults.ini");
    parts.userDefaults = [defaults] { return std::make_unique<QSettings>(defaults, QSettings::IniFormat); };
    parts.client = [&] { return service.client(clock); };
    auto phone = std::make_unique<kavoro::Softphone>(std::move(parts));
    phone->start();

    // The first job arrives during start-up: the moment the realtime feed is subscribed,
    // whether or not the line is registered yet, as a job a user started before the
    // application came up does.
    if (!waitUntil(
            [&] { return phone->waehlauftraege().realtime().state() == kavoro::ZelvanoRealtime::State::Subscribed; },
            30000)) {
        std::fprintf(stderr, "not subscribed within 30 s:\n%s\n", qPrintable(phone->log().join('\n')));
        return 1;
    }
    std::vector<double> ms;
    const auto placeJob = [&](int i) {
        const QJsonObject row = jobs.newJob("user-anna");
        QElapsedTimer timer;
        timer.start();
        jobs.insert(row);
        if (!waitUntil([&] { return !phone->calls().isEmpty(); }, 10000)) {
            std::fprintf(stderr, "job %d: no call within 10 s:\n%s\n", i, qPrintable(phone->log().join('\n')));
            return false;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The call ends with 404; the job was reported started.
        if (!waitUntil(
                [&] { return phone->calls().isEmpty() && jobs.status(row.value("id").toString()) == "gestartet"; },
                10000)) {
            std::fprintf(stderr, "job %d: call did not end or job not reported\n", i);
            return false;
        }
        return true;
    };
    const bool registeredAtFirst = phone->registration() == kavoro::RegistrationState::registered();
    if (!placeJob(0)) return 1;
    std::printf("first job arrived with the line %s\n", registeredAtFirst ? "registered" : "not yet registered");

    // The later jobs find the application settled.
    if (!waitUntil([&] { return phone->registration() == kavoro::RegistrationState::registered(); }, 30000)) {
        std::fprintf(stderr, "not registered within 30 s:\n%s\n", qPrintable(phone->log().join('\n')));
        return 1;
    }
    waitUntil([] { return false; }, 500);
    for (int i = 1; i < runs; ++i)
        if (!placeJob(i)) return 1;
    if (kamailio.logLines(QRegularExpression("KINVITE .* job=[0-9a-f-]{36} cli=<null> auth=yes")).size() < runs) {
        std::fprintf(stderr, "kamailio did not see every job's INVITE\n");
        return 1;
    }

    phone.reset();
    auto &engine = kavoro::SipEngine::shared();
    if (engine.isRunning()) {
        engine.shutdown();
        engine.setRunning(false);
    }

    const double first = ms.front();
    std::sort(ms.begin() + 1, ms.end());
    const double later = ms.size() > 1 ? ms[1 + (ms.size() - 1) / 2] : first;
    std::sort(ms.begin(), ms.end());
    std::printf("dial job row inserted to INVITE sent: jobs=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f first_ms=%.1f\n",
                runs, ms[ms.size() / 2], ms.front(), ms.back(), first);
    benchreport::goal("dial job during start-up to INVITE", "ms", first, "50");
    benchreport::goal("later dial job to INVITE, median", "ms", later, "50");
    return 0;
}
