// Call set-up time against a sipp UAS, the median of many calls, as the application
// sees it: the engine at the application's own log level, the call made through the
// application's engine wrapper and the CONFIRMED state taken from its event signal on
// the main thread. CPU time per second of an established G.711 and G.722 call; and the
// same set-up measured for baresip against the same kind of UAS, as a ratio.

#include "bench_call.h"
#include "bench_report.h"

#include "baresip.h"
#include "ksip_events.h"
#include "process_peer.h"
#include "pulseaudio.h"

#include "core/softphone.h"
#include "engine/sip_engine.h"
#include "engine/sip_event.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using benchcall::addAccount;
using benchcall::waitState;

namespace {

constexpr int kCalls = 50;

class SippUas : public testsupport::ProcessPeer {
public:
    // `formats` and `rtpmaps` replace the answer's audio formats, e.g. "9 101" and its rtpmap line.
    bool start(int calls, const QString &formats, const QString &rtpmaps)
    {
        QFile in(QString(KAVORO_TEST_DATA_DIR) + "/sip-bridge/scenarios/uas_answer.xml");
        if (!in.open(QIODevice::ReadOnly)) return false;
        QString text = QString::fromUtf8(in.readAll());
        text.replace("RTP/AVP 0 8 101", "RTP/AVP " + formats);
        text.replace("a=rtpmap:0 PCMU/8000\n      a=rtpmap:8 PCMA/8000", rtpmaps);
        QFile out(workDir() + "/uas.xml");
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(text.toUtf8());
        out.close();
        port = testsupport::freePort();
        const bool ok = startProcess("sipp", {"-sf", out.fileName(), "-i", "127.0.0.1", "-p", QString::number(port),
                                              "-mp", QString::number(testsupport::freePort()), "-m",
                                              QString::number(calls), "-nostdin", "-rtp_echo", "-timeout", "600s"});
        QThread::msleep(300);
        return ok;
    }
    int port = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("KSIP_DATA_DIR", data.path().toUtf8());
    testsupport::PulseAudio pulse;
    if (!pulse.start(440)) {
        std::fprintf(stderr, "no PulseAudio\n");
        return 1;
    }
    auto &engine = kavoro::SipEngine::shared();
    if (engine.start("kavoro-softphone/bench (Linux)", kavoro::Softphone::engineLogLevel) != 0) return 1;
    using kavoro::CallState;

    // Set-up time of the bridge.
    SippUas uas;
    if (!uas.start(kCalls, "0 8 101", "a=rtpmap:0 PCMU/8000\n      a=rtpmap:8 PCMA/8000")) return 1;
    const int32_t account = addAccount(uas.port);
    const QByteArray target = QString("sip:bench@127.0.0.1:%1").arg(uas.port).toUtf8();
    std::vector<double> ours;
    for (int i = 0; i < kCalls; ++i) {
        QElapsedTimer t;
        t.start();
        const int32_t id = engine.makeCallNoHeaders(account, QString::fromUtf8(target));
        if (id < 0 || !waitState(engine, id, CallState::Confirmed)) return 1;
        ours.push_back(t.nsecsElapsed() / 1e6);
        engine.hangupCall(id, 0);
        if (!waitState(engine, id, CallState::Disconnected)) return 1;
    }
    std::printf("bridge call set-up (make -> CONFIRMED), median of %d: %.2f ms\n", kCalls, median(ours));

    // CPU time per second of an established call, per codec.
    const struct {
        const char *name;
        const char *formats;
        const char *rtpmaps;
    } codecs[] = {{"G.711", "0 101", "a=rtpmap:0 PCMU/8000"}, {"G.722", "9 101", "a=rtpmap:9 G722/8000"}};
    for (const auto &codec : codecs) {
        SippUas peer;
        if (!peer.start(1, codec.formats, codec.rtpmaps)) return 1;
        const int32_t acc = addAccount(peer.port);
        const QByteArray uri = QString("sip:bench@127.0.0.1:%1").arg(peer.port).toUtf8();
        const int32_t id = engine.makeCallNoHeaders(acc, QString::fromUtf8(uri));
        if (id < 0 || !waitState(engine, id, CallState::Confirmed)) return 1;
        QThread::msleep(1000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(5000);
        const double cpu = (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
        std::printf("CPU of an established %s call: %.1f ms per second\n", codec.name, cpu * 1000);
        benchreport::figure(codec.name[4] == '1' ? "CPU of an established G.711 call" : "CPU of an established G.722 call",
                            "ms/s", cpu * 1000);
        engine.hangupCall(id, 0);
        waitState(engine, id, CallState::Disconnected);
    }
    engine.shutdown();

    // baresip against the same kind of UAS.
    SippUas forBaresip;
    if (!forBaresip.start(kCalls, "0 8 101", "a=rtpmap:0 PCMU/8000\n      a=rtpmap:8 PCMA/8000")) return 1;
    testsupport::Baresip phone;
    testsupport::Baresip::Options o;
    o.user = "carol";
    if (!phone.start(o)) return 1;
    const QString dial = QString("sip:bench@127.0.0.1:%1").arg(forBaresip.port);
    std::vector<double> theirs;
    for (int i = 0; i < kCalls; ++i) {
        QElapsedTimer t;
        t.start();
        if (!phone.command("dial", dial) || phone.waitEvent("CALL_ESTABLISHED").isEmpty()) return 1;
        theirs.push_back(t.nsecsElapsed() / 1e6);
        phone.command("hangup");
        if (phone.waitEvent("CALL_CLOSED").isEmpty()) return 1;
    }
    std::printf("baresip call set-up (dial -> established), median of %d: %.2f ms\n", kCalls, median(theirs));
    std::printf("ratio bridge / baresip: %.2f\n", median(ours) / median(theirs));
    benchreport::figure("call set-up, median", "ms", median(ours), "baresip", median(theirs));
    return 0;
}
