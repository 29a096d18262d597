// Mouth-to-ear delay of a call, G.711 (PCMU) and G.722, as the application's engine
// makes it: capture, encoding, RTP, jitter buffer, decoding and playback.
//
// The arrangement, in a private PulseAudio: a stereo null sink "meter" whose monitor is
// recorded. The microphone is the left channel of that monitor, our playback is
// remapped onto its right channel, and chirp bursts are played onto the left channel.
// The peer is sipp echoing every RTP packet back, so a burst said into our microphone
// comes back out of our speaker; both sit in one recording on one clock, and the lag
// of the best cross-correlation between the channels is the round trip.
//
// How the one-way figure is counted: the echo has no sound path of its own, so the
// round trip passes one capture, one encoder, one jitter buffer, one decoder and one
// playback, i.e. everything a burst passes between two phones, plus the echo itself
// and a second loopback hop (both measured well under a millisecond). One way is
// therefore the round trip minus the echo's own delay, measured with UDP pings to the
// echo port in the same run. (Half the round trip is printed too; it would only be the
// one-way figure against a peer with a sound path of its own.)
//
// Four G.711 calls to the echo, one after the other: ours, then baresip's through the same
// sound devices (its ALSA "pulse" device on the same sound server), both first at the
// machine's own load and then with a busy loop on every core. Per call: the median one-way
// delay, its 95th percentile and the drift from the call's start to its end.
// KAVORO_M2E_SECONDS sets the length of each call (default 30); KAVORO_M2E_G722 adds our
// G.722 call at the machine's own load.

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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using benchcall::addAccount;
using benchcall::waitState;

namespace {

constexpr int kRate = 16000;           // analysis and burst rate
constexpr double kBurstSeconds = 0.05; // one chirp
constexpr double kPeriodSeconds = 1.0; // one burst a second: far longer than any round trip
constexpr double kMaxLagSeconds = 0.8;
constexpr double kGoalMs = 150;

class SippEcho : public testsupport::ProcessPeer {
public:
    bool start(const QString &formats, const QString &rtpmaps)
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
        mediaPort = testsupport::freePort();
        const bool ok =
            startProcess("sipp", {"-sf", out.fileName(), "-i", "127.0.0.1", "-p", QString::number(port), "-mp",
                                  QString::number(mediaPort), "-m", "1", "-nostdin", "-rtp_echo", "-timeout", "3600s"});
        QThread::msleep(300);
        return ok;
    }
    int port = 0;
    int mediaPort = 0;
};

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The echo's own delay: the median time from a UDP packet of RTP size sent to the
// echo port to its return, ms; -1 when nothing comes back.
double echoDelayMs(int mediaPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(mediaPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<double> rtts;
    char packet[172] = {};
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) != 1) continue;
        char back[2048];
        if (::recv(fd, back, sizeof back, 0) > 0) rtts.push_back(t.nsecsElapsed() / 1e6);
        QThread::usleep(2000);
    }
    ::close(fd);
    return rtts.empty() ? -1 : median(rtts);
}

// A Hann-tapered linear chirp, 400 to 3000 Hz: inside both codecs' band, and its
// autocorrelation has one sharp peak where a pure tone would have one per period.
std::vector<float> chirp()
{
    const int n = static_cast<int>(kBurstSeconds * kRate);
    std::vector<float> c(n);
    const double f0 = 400, f1 = 3000;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * kBurstSeconds));
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        c[i] = static_cast<float>(0.5 * window * std::sin(phase));
    }
    return c;
}

// Raw 16-bit mono samples: `seconds` of silence with a chirp at the start of every period.
QByteArray burstTrain(double seconds)
{
    const auto c = chirp();
    const int period = static_cast<int>(kPeriodSeconds * kRate);
    const int total = static_cast<int>(seconds * kRate);
    std::vector<int16_t> s(total, 0);
    for (int start = period / 2; start + static_cast<int>(c.size()) < total; start += period) {
        for (size_t i = 0; i < c.size(); ++i) s[start + i] = static_cast<int16_t>(c[i] * 32767);
    }
    return QByteArray(reinterpret_cast<const char *>(s.data()), static_cast<qsizetype>(s.size() * 2));
}

struct Burst {
    double atSeconds; // in the recording
    double roundTripMs;
    double correlation; // normalised, 0 to 1
};

// Finds every burst on the left (microphone) channel and its echo on the right
// (speaker) channel by cross-correlation.
std::vector<Burst> analyse(const QByteArray &raw)
{
    const auto *s = reinterpret_cast<const int16_t *>(raw.constData());
    const qsizetype frames = raw.size() / 4;
    std::vector<float> left(frames), right(frames);
    for (qsizetype i = 0; i < frames; ++i) {
        left[i] = s[2 * i] / 32768.f;
        right[i] = s[2 * i + 1] / 32768.f;
    }
    const auto c = chirp();
    const qsizetype n = static_cast<qsizetype>(c.size());
    const qsizetype maxLag = static_cast<qsizetype>(kMaxLagSeconds * kRate);
    std::vector<Burst> bursts;
    qsizetype i = 0;
    while (i + n + maxLag < frames) {
        if (std::abs(left[i]) < 0.05f) {
            ++i;
            continue;
        }
        // The chirp's exact start on the microphone channel: best match with the
        // chirp itself a little before and after the first loud sample.
        qsizetype from = std::max<qsizetype>(0, i - n), best = from;
        double bestDot = -1;
        for (qsizetype k = from; k < i + n / 4 && k + n < frames; ++k) {
            double dot = 0;
            for (qsizetype j = 0; j < n; ++j) dot += c[j] * left[k + j];
            if (dot > bestDot) bestDot = dot, best = k;
        }
        double micEnergy = 0;
        for (qsizetype j = 0; j < n; ++j) micEnergy += left[best + j] * left[best + j];
        // Its echo on the speaker channel: the lag with the highest normalised correlation.
        double top = 0;
        qsizetype topLag = -1;
        double window = 0;
        for (qsizetype j = 0; j < n; ++j) window += right[best + j] * right[best + j];
        for (qsizetype lag = 0; lag < maxLag; ++lag) {
            if (lag > 0) {
                const float out = right[best + lag - 1], in = right[best + lag + n - 1];
                window += in * in - out * out;
            }
            if (window <= 1e-9) continue;
            double dot = 0;
            for (qsizetype j = 0; j < n; ++j) dot += left[best + j] * right[best + lag + j];
            const double r = dot / std::sqrt(micEnergy * window);
            if (r > top) top = r, topLag = lag;
        }
        if (topLag >= 0 && top > 0.5) bursts.push_back({double(best) / kRate, topLag * 1000.0 / kRate, top});
        i = best + static_cast<qsizetype>(kPeriodSeconds * kRate / 2);
    }
    return bursts;
}

struct Result {
    bool ok = false;
    double roundTripMs = 0;
    double echoMs = 0;
    double driftMs = 0;
    double spreadMs = 0; // 90th minus 10th percentile
    double p95Ms = 0;    // round trip
    int bursts = 0;
    int sent = 0;
};

// Places the call to `target` and returns once it is established; false when it failed.
using Dial = std::function<bool(const QString &target)>;

Result measure(const Dial &dial, const std::function<void()> &hangup, testsupport::PulseAudio &pulse,
               const char *formats, const char *rtpmaps, double seconds)
{
    Result result;
    SippEcho peer;
    if (!peer.start(formats, rtpmaps)) return result;
    result.echoMs = echoDelayMs(peer.mediaPort);
    if (result.echoMs < 0) {
        std::fprintf(stderr, "the echo does not answer\n");
        return result;
    }
    const QString target = QString("sip:bench@127.0.0.1:%1").arg(peer.port);

    QProcess recorder;
    recorder.setProcessEnvironment(pulse.environment());
    QByteArray recording;
    QObject::connect(&recorder, &QProcess::readyReadStandardOutput,
                     [&] { recording += recorder.readAllStandardOutput(); });
    recorder.start("parec", {"--device=meter.monitor", "--raw", "--rate=" + QString::number(kRate), "--channels=2",
                             "--format=s16le", "--latency-msec=10"});
    if (!recorder.waitForStarted(5000)) return result;

    if (!dial(target)) return result;
    {
        // Let the streams start before the first burst.
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }

    QTemporaryDir dir;
    QFile train(dir.filePath("bursts.raw"));
    if (!train.open(QIODevice::WriteOnly)) return result;
    train.write(burstTrain(seconds));
    train.close();
    result.sent = static_cast<int>(seconds / kPeriodSeconds);
    QProcess player;
    player.setProcessEnvironment(pulse.environment());
    player.start("pacat", {"--playback", "--device=mouth", "--raw", "--rate=" + QString::number(kRate), "--channels=1",
                           "--format=s16le", "--latency-msec=20", train.fileName()});
    if (!player.waitForStarted(5000)) return result;
    {
        QEventLoop loop;
        QObject::connect(&player, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(static_cast<int>(seconds * 1000) + 20000, &loop, &QEventLoop::quit);
        loop.exec();
        // The last echo is still on its way.
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    hangup();
    recorder.terminate();
    recorder.waitForFinished(5000);
    recording += recorder.readAllStandardOutput();

    const auto bursts = analyse(recording);
    if (bursts.empty()) {
        float peakLeft = 0, peakRight = 0;
        const auto *samples = reinterpret_cast<const int16_t *>(recording.constData());
        for (qsizetype k = 0; k + 1 < recording.size() / 2; k += 2) {
            peakLeft = std::max(peakLeft, std::abs(samples[k] / 32768.f));
            peakRight = std::max(peakRight, std::abs(samples[k + 1] / 32768.f));
        }
        std::fprintf(stderr, "no echo found in %.1f s recorded (peak microphone %.2f, speaker %.2f)\n",
                     recording.size() / 4.0 / kRate, peakLeft, peakRight);
        return result;
    }
    std::vector<double> all;
    for (const auto &b : bursts) all.push_back(b.roundTripMs);
    result.roundTripMs = median(all);
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    result.spreadMs = sorted[sorted.size() * 9 / 10] - sorted[sorted.size() / 10];
    result.p95Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
    // Drift: the median of the last 30 bursts against that of the first 30.
    const size_t edge = std::min<size_t>(30, all.size() / 2);
    const std::vector<double> first(all.begin(), all.begin() + static_cast<long>(edge));
    const std::vector<double> last(all.end() - static_cast<long>(edge), all.end());
    result.driftMs = median(last) - median(first);
    result.bursts = static_cast<int>(bursts.size());
    std::printf("  round trips over the call (every 10th burst, ms):");
    for (size_t k = 0; k < all.size(); k += 10) std::printf(" %.0f", all[k]);
    std::printf("\n");
    result.ok = true;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("KSIP_DATA_DIR", data.path().toUtf8());
    const double seconds =
        qEnvironmentVariableIsSet("KAVORO_M2E_SECONDS") ? qEnvironmentVariable("KAVORO_M2E_SECONDS").toDouble() : 30;

    testsupport::PulseAudio pulse;
    if (!pulse.start()) {
        std::fprintf(stderr, "no PulseAudio\n");
        return 1;
    }
    // The stack takes the default devices when it starts: arrange them first.
    const QList<QStringList> arrangement{
        {"load-module", "module-null-sink", "sink_name=meter", "sink_properties=device.description=meter", "channels=2",
         "channel_map=front-left,front-right", "rate=48000"},
        {"load-module", "module-remap-sink", "sink_name=mouth", "sink_properties=device.description=mouth",
         "master=meter", "channels=1", "channel_map=mono", "master_channel_map=front-left", "remix=no"},
        {"load-module", "module-remap-sink", "sink_name=speaker", "sink_properties=device.description=speaker",
         "master=meter", "channels=1", "channel_map=mono", "master_channel_map=front-right", "remix=no"},
        {"load-module", "module-remap-source", "source_name=mic", "source_properties=device.description=mic",
         "master=meter.monitor", "channels=1", "channel_map=mono", "master_channel_map=front-left", "remix=no"},
        {"set-default-sink", "speaker"},
        {"set-default-source", "mic"},
    };
    for (const auto &args : arrangement) {
        if (pulse.pactl(args) != 0) {
            std::fprintf(stderr, "pactl %s failed\n", qPrintable(args.join(' ')));
            return 1;
        }
    }

    auto &engine = kavoro::SipEngine::shared();
    if (engine.start("kavoro-softphone/bench (Linux)", kavoro::Softphone::engineLogLevel) != 0) return 1;
    // Our microphone and speaker by name: the stack's own default is the first sink.
    int32_t capture = -1, playback = -2;
    for (const auto &device : engine.listAudioDevices()) {
        std::printf("audio device %d: %s (%s) in %lld out %lld\n", device.id, qPrintable(device.name),
                    qPrintable(device.driver), device.inputCount, device.outputCount);
        if (device.name.contains("mic") && device.inputCount > 0) capture = device.id;
        if (device.name.contains("speaker") && device.outputCount > 0) playback = device.id;
    }
    if (capture < 0 || playback < 0 || engine.setAudioDevices(capture, playback) != 0) {
        std::fprintf(stderr, "the microphone and speaker of the arrangement are not offered\n");
        return 1;
    }

    // Our engine's call and baresip's, through the same devices.
    int32_t ourCall = -1;
    const Dial ourDial = [&](const QString &target) {
        const int32_t account = addAccount(target.section(QLatin1Char(':'), -1).toInt());
        ourCall = engine.makeCallNoHeaders(account, target);
        return ourCall >= 0 && waitState(engine, ourCall, kavoro::CallState::Confirmed);
    };
    const auto ourHangup = [&] {
        engine.hangupCall(ourCall, 0);
        waitState(engine, ourCall, kavoro::CallState::Disconnected);
    };
    // baresip finds the sound server through its environment, inherited from this process.
    const QProcessEnvironment sound = pulse.environment();
    for (const QString &name : sound.keys()) qputenv(name.toLocal8Bit().constData(), sound.value(name).toLocal8Bit());
    testsupport::Baresip peerPhone;
    testsupport::Baresip::Options o;
    o.user = "erin";
    o.codecs = "PCMU";
    o.recordStreams = false;
    o.alsaDevice = "pulse";
    const bool withPeer = peerPhone.start(o);
    if (!withPeer) std::fprintf(stderr, "baresip with the sound server's devices did not start: no peer figures\n");
    const Dial peerDial = [&](const QString &target) {
        return peerPhone.command("dial", target) && !peerPhone.waitEvent("CALL_ESTABLISHED").isEmpty();
    };
    const auto peerHangup = [&] {
        peerPhone.command("hangup");
        peerPhone.waitEvent("CALL_CLOSED");
    };

    // A busy loop on every core, as other programs at work would make.
    std::vector<QProcess *> load;
    const auto contend = [&](bool on) {
        if (on) {
            for (unsigned k = 0; k < std::max(1u, std::thread::hardware_concurrency()); ++k) {
                auto *busy = new QProcess;
                busy->start("sh", {"-c", "while :; do :; done"});
                load.push_back(busy);
            }
            return;
        }
        for (QProcess *busy : load) {
            busy->kill();
            busy->waitForFinished(5000);
            delete busy;
        }
        load.clear();
    };

    struct Run {
        const char *label;
        bool contention;
        bool peer;
        const char *formats;
        const char *rtpmaps;
    };
    std::vector<Run> runs{{"G.711", false, false, "0 101", "a=rtpmap:0 PCMU/8000"},
                          {"G.711", false, true, "0 101", "a=rtpmap:0 PCMU/8000"},
                          {"G.711 under CPU contention", true, false, "0 101", "a=rtpmap:0 PCMU/8000"},
                          {"G.711 under CPU contention", true, true, "0 101", "a=rtpmap:0 PCMU/8000"}};
    if (qEnvironmentVariableIsSet("KAVORO_M2E_G722"))
        runs.push_back({"G.722", false, false, "9 101", "a=rtpmap:9 G722/8000"});
    bool ok = true;
    QHash<QString, Result> results;
    for (const Run &run : runs) {
        if (run.peer && !withPeer) continue;
        const char *who = run.peer ? "baresip" : "ours";
        std::printf("%s, %s: call of %.0f s, one burst a second\n", run.label, who, seconds);
        contend(run.contention);
        const Result r = run.peer ? measure(peerDial, peerHangup, pulse, run.formats, run.rtpmaps, seconds)
                                  : measure(ourDial, ourHangup, pulse, run.formats, run.rtpmaps, seconds);
        contend(false);
        if (!r.ok) {
            std::fprintf(stderr, "%s, %s: no measurement\n", run.label, who);
            ok = false;
            continue;
        }
        std::printf("  %d of %d bursts came back; round trip median %.1f ms (10-90%% spread %.1f ms), echo %.3f ms\n",
                    r.bursts, r.sent, r.roundTripMs, r.spreadMs, r.echoMs);
        std::printf("  one way: median %.1f ms, 95th percentile %.1f ms; drift over the call: %+.1f ms\n",
                    r.roundTripMs - r.echoMs, r.p95Ms - r.echoMs, r.driftMs);
        results.insert(QString(run.label) + (run.peer ? "|peer" : "|ours"), r);
    }
    for (const Run &run : runs) {
        if (run.peer) continue;
        const QString key = QString(run.label);
        if (!results.contains(key + "|ours")) continue;
        const Result us = results.value(key + "|ours");
        const bool hasPeer = results.contains(key + "|peer");
        const Result them = results.value(key + "|peer");
        const char *peerName = hasPeer ? "baresip" : "";
        const auto line = [&](const QString &what, double ours, double peer, const char *goal) {
            const QByteArray text = QString("mouth-to-ear %1, %2").arg(key, what).toUtf8();
            benchreport::figure(text.constData(), "ms", ours, peerName, hasPeer ? peer : 0, goal);
        };
        const QByteArray goal = QByteArray::number(kGoalMs);
        line("median", us.roundTripMs - us.echoMs, them.roundTripMs - them.echoMs, goal.constData());
        line("95th percentile", us.p95Ms - us.echoMs, them.p95Ms - them.echoMs, goal.constData());
        line(QString("drift in %1 s").arg(seconds), us.driftMs, them.driftMs, "");
    }
    peerPhone.stop();
    engine.shutdown();
    return ok ? 0 : 1;
}
