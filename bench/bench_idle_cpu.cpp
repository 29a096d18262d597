// Idle cost of a registered phone: the engine as the application runs it (its own log
// level, the sound device detached, one account registered over UDP at kamailio on
// loopback) and baresip registered at the same kamailio, both measured over the same
// window of N seconds (default 5, or the first argument), three times. Prints the
// median CPU time and the median number of wake-ups (context switches of all threads)
// per second of each, and the ratios.

#include "bench_report.h"
#include "process_usage.h"

#include "baresip.h"
#include "kamailio.h"
#include "pulseaudio.h"

#include "core/softphone.h"
#include "engine/sip_account_config.h"
#include "engine/sip_engine.h"
#include "engine/sip_event.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchproc::Usage;
using benchproc::usageOf;

void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir data;
    qputenv("KSIP_DATA_DIR", data.path().toUtf8());

    testsupport::PulseAudio pulse;
    testsupport::KamailioPeer kamailio({{{"anna", "anna-pw"}, {"bob", "bob-pw"}}, nullptr});
    if (!pulse.start(440) || !kamailio.start()) {
        std::fprintf(stderr, "sound server or kamailio did not start\n");
        return 1;
    }

    auto &engine = kavoro::SipEngine::shared();
    if (engine.start("kavoro-softphone/bench (Linux)", kavoro::Softphone::engineLogLevel) != 0) return 1;
    engine.enableAudio(false);
    bool registered = false;
    QObject::connect(&engine, &kavoro::SipEngineInterface::eventReceived, &app, [&](const kavoro::SipEvent &e) {
        if (const auto *r = e.get<kavoro::RegStateEvent>(); r && r->active && r->statusCode == 200) registered = true;
    });
    kavoro::SipAccountConfig account;
    account.domain = QString("localhost:%1").arg(kamailio.port());
    account.user = "anna";
    account.password = "anna-pw";
    account.transport = kavoro::SipTransport::Udp;
    account.regTimeoutSeconds = kavoro::Softphone::registrationSeconds;
    if (engine.addAccount(account).accId < 0) return 1;

    testsupport::Baresip phone;
    testsupport::Baresip::Options o;
    o.user = "bob";
    o.password = "bob-pw";
    o.registrar = QString("localhost:%1").arg(kamailio.port());
    if (!phone.start(o)) {
        std::fprintf(stderr, "baresip did not register\n");
        return 1;
    }
    for (int waited = 0; !registered && waited < 10000; waited += 100) runLoop(100);
    if (!registered) {
        std::fprintf(stderr, "the engine did not register\n");
        return 1;
    }
    runLoop(1000);

    const qint64 self = QCoreApplication::applicationPid();
    const qint64 peer = phone.process().processId();
    std::vector<double> ourCpu, peerCpu, ourWakes, peerWakes;
    for (int run = 0; run < 3; ++run) {
        const Usage a0 = usageOf(self), b0 = usageOf(peer);
        runLoop(seconds * 1000);
        const Usage a1 = usageOf(self), b1 = usageOf(peer);
        ourCpu.push_back((a1.cpuMs - a0.cpuMs) / seconds);
        peerCpu.push_back((b1.cpuMs - b0.cpuMs) / seconds);
        ourWakes.push_back((a1.switches - a0.switches) / seconds);
        peerWakes.push_back((b1.switches - b0.switches) / seconds);
    }
    std::printf("idle, registered: CPU %.2f ms/s (baresip %.2f), wake-ups %.1f/s (baresip %.1f), median of 3 x %d s\n",
                median(ourCpu), median(peerCpu), median(ourWakes), median(peerWakes), seconds);
    benchreport::figure("engine alone idle CPU, registered", "ms/s", median(ourCpu), "baresip", median(peerCpu), "1");
    benchreport::figure("engine alone idle wake-ups, registered", "1/s", median(ourWakes), "baresip", median(peerWakes),
                        "2");

    phone.stop();
    engine.shutdown();
    return 0;
}
