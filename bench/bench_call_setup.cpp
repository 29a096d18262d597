// Call set-up against one sipp UAS, alternated call for call with baresip: our engine's call,
// then baresip's call, N times (default 30, or the first argument), so that both meet the same
// machine load. Per side, the medians of
//   make -> CONFIRMED    (ours: the application's engine wrapper, the state taken from its event
//                         signal on the main thread; baresip: "dial" to CALL_ESTABLISHED)
//   make -> INVITE       (the INVITE's arrival in sipp's message log, on the wall clock)
//   INVITE -> ACK        (both from sipp's message log)
// and the CPU time per second of an established G.711 call from our engine to baresip, next to
// baresip's own at the other end of the same call.

#include "bench_call.h"
#include "bench_report.h"
#include "process_usage.h"

#include "baresip.h"
#include "ksip_events.h"
#include "process_peer.h"
#include "pulseaudio.h"

#include "core/softphone.h"
#include "engine/sip_engine.h"
#include "engine/sip_event.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using benchcall::addAccount;
using benchcall::waitState;

namespace {

class SippUas : public testsupport::ProcessPeer {
public:
    bool start(int calls)
    {
        port = testsupport::freePort();
        log = workDir() + "/messages.log";
        const bool ok =
            startProcess("sipp", {"-sf", QString(KAVORO_TEST_DATA_DIR) + "/sip-bridge/scenarios/uas_answer.xml", "-i",
                                  "127.0.0.1", "-p", QString::number(port), "-mp",
                                  QString::number(testsupport::freePort()), "-m", QString::number(calls), "-nostdin",
                                  "-rtp_echo", "-timeout", "600s", "-trace_msg", "-message_file", log});
        QThread::msleep(300);
        return ok;
    }
    int port = 0;
    QString log;
};

// Wall-clock microseconds, the clock of sipp's message log.
qint64 wallUs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Seen {
    qint64 inviteUs = 0;
    qint64 ackUs = 0;
};

// Per Call-ID, the arrival of its first INVITE and its first ACK, in the order the calls came.
std::vector<Seen> readLog(const QString &path)
{
    QFile f(path);
    std::vector<Seen> calls;
    if (!f.open(QIODevice::ReadOnly)) return calls;
    QHash<QByteArray, size_t> index;
    const QList<QByteArray> blocks = f.readAll().split('\n');
    qint64 stamp = 0;
    bool received = false;
    QByteArray method;
    for (const QByteArray &raw : blocks) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("-----------")) {
            // "----- 2026-12-17 04:25:51.063994", local time.
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 3) continue;
            const QByteArray time = parts.at(parts.size() - 1);
            const QDateTime at =
                QDateTime::fromString(QString::fromLatin1(parts.at(parts.size() - 2) + ' ' + time.left(8)),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            stamp = at.toMSecsSinceEpoch() * 1000 + time.mid(9).leftJustified(6, '0').toLongLong();
            received = false;
            method.clear();
            continue;
        }
        if (line.contains("message received")) {
            received = true;
            continue;
        }
        if (received && method.isEmpty() && !line.isEmpty()) {
            method = line.left(line.indexOf(' '));
            continue;
        }
        if (received && line.toLower().startsWith("call-id:")) {
            const QByteArray id = line.mid(8).trimmed();
            if (!index.contains(id)) {
                index.insert(id, calls.size());
                calls.push_back({});
            }
            Seen &s = calls[index.value(id)];
            if (method == "INVITE" && !s.inviteUs) s.inviteUs = stamp;
            if (method == "ACK" && !s.ackUs) s.ackUs = stamp;
            received = false;
        }
    }
    return calls;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double ownCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// CPU time of every thread of another process (scheduler statistics).
double cpuMsOf(qint64 pid)
{
    double ms = 0;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(base + "/" + task + "/schedstat");
        if (sched.open(QIODevice::ReadOnly)) ms += sched.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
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

    SippUas uas;
    if (!uas.start(2 * calls)) return 1;
    const int32_t account = addAccount(uas.port);
    const QString target = QString("sip:bench@127.0.0.1:%1").arg(uas.port);

    testsupport::Baresip phone;
    testsupport::Baresip::Options o;
    o.user = "carol";
    o.recordStreams = false;
    if (!phone.start(o)) return 1;

    std::vector<double> ours, theirs;
    // How long the caller's thread waits for ksip_call_make to return: the UI thread does.
    std::vector<double> blocked;
    std::vector<qint64> madeAt; // wall clock, ours and baresip's alternately
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer t;
        madeAt.push_back(wallUs());
        t.start();
        const int32_t id = engine.makeCallNoHeaders(account, target);
        blocked.push_back(t.nsecsElapsed() / 1e6);
        if (id < 0 || !waitState(engine, id, CallState::Confirmed)) return 1;
        ours.push_back(t.nsecsElapsed() / 1e6);
        engine.hangupCall(id, 0);
        if (!waitState(engine, id, CallState::Disconnected)) return 1;

        madeAt.push_back(wallUs());
        t.start();
        if (!phone.command("dial", target) || phone.waitEvent("CALL_ESTABLISHED").isEmpty()) return 1;
        theirs.push_back(t.nsecsElapsed() / 1e6);
        phone.command("hangup");
        if (phone.waitEvent("CALL_CLOSED").isEmpty()) return 1;
    }
    std::printf("make -> CONFIRMED, median of %d: ours %.2f ms, baresip %.2f ms\n", calls, median(ours),
                median(theirs));
    benchreport::figure("call set-up make -> CONFIRMED, median", "ms", median(ours), "baresip", median(theirs), "x1.0");
    // The first call after the start meets whatever the stack builds only on first use.
    std::printf("make returns after: first call %.2f ms, median of the later ones %.2f ms\n", blocked.front(),
                median(std::vector<double>(blocked.begin() + 1, blocked.end())));

    QThread::msleep(500);
    const std::vector<Seen> seen = readLog(uas.log);
    if (seen.size() == madeAt.size()) {
        std::vector<double> toInvite[2], toAck[2];
        for (size_t k = 0; k < seen.size(); ++k) {
            if (seen[k].inviteUs) toInvite[k % 2].push_back((seen[k].inviteUs - madeAt[k]) / 1e3);
            if (seen[k].inviteUs && seen[k].ackUs) toAck[k % 2].push_back((seen[k].ackUs - seen[k].inviteUs) / 1e3);
        }
        std::printf("make -> INVITE at the UAS: ours %.2f ms, baresip %.2f ms\n", median(toInvite[0]),
                    median(toInvite[1]));
        std::printf("INVITE -> ACK at the UAS:  ours %.2f ms, baresip %.2f ms\n", median(toAck[0]), median(toAck[1]));
        benchreport::figure("call set-up make -> INVITE, median", "ms", median(toInvite[0]), "baresip",
                            median(toInvite[1]), "x1.0");
        benchreport::figure("call set-up INVITE -> ACK, median", "ms", median(toAck[0]), "baresip", median(toAck[1]),
                            "x1.0");
    } else {
        std::fprintf(stderr, "sipp's message log holds %zu calls, %zu were made: no wire figures\n", seen.size(),
                     madeAt.size());
    }

    // An established G.711 call from our engine to baresip: both ends' CPU over the same seconds.
    testsupport::Baresip callee;
    testsupport::Baresip::Options c;
    c.user = "dave";
    c.codecs = "PCMU";
    c.endlessTone = true;
    c.recordStreams = false;
    if (!callee.start(c)) return 1;
    const int32_t direct = addAccount(callee.sipPort());
    const int32_t id = engine.makeCallNoHeaders(direct, callee.directUri());
    if (id < 0 || !waitState(engine, id, CallState::Confirmed)) return 1;
    QThread::msleep(1000);
    const double ours0 = ownCpuMs(), theirs0 = cpuMsOf(callee.process().processId());
    const auto threads0 = benchproc::cpuMsByThread(QCoreApplication::applicationPid());
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(10000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double ourCpu = (ownCpuMs() - ours0) / seconds;
    const double theirCpu = (cpuMsOf(callee.process().processId()) - theirs0) / seconds;
    const auto threads1 = benchproc::cpuMsByThread(QCoreApplication::applicationPid());
    std::printf("CPU of an established G.711 call: ours %.1f ms/s, baresip at the other end %.1f ms/s\n", ourCpu,
                theirCpu);
    // Where ours goes, per thread: the stack thread is the first "ksip-stack"; the threads
    // the stack starts inherit that name unless they name themselves, so the later
    // "ksip-stack" is the media ticker, which carries the audio graph; "threaded-ml" is
    // the PulseAudio client.
    std::printf("  ours by thread:");
    for (auto it = threads1.begin(); it != threads1.end(); ++it) {
        const double perSecond = (it.value() - threads0.value(it.key())) / seconds;
        if (perSecond >= 0.1) std::printf(" %s %.1f ms/s;", qPrintable(it.key()), perSecond);
    }
    std::printf("\n");
    benchreport::figure("CPU of an established G.711 call", "ms/s", ourCpu, "baresip", theirCpu, "x1.5");
    engine.hangupCall(id, 0);
    waitState(engine, id, CallState::Disconnected);
    engine.shutdown();
    return 0;
}
