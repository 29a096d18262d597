// The real application against the local demo on a virtual X server, as a person meets it,
// with the demo's own 7, 20,000 and 50,000 contacts at the service. Per contact count:
//
// 1. The first start signs in through the window with the demo's pairing code. Phases:
//    start (process start to the pairing field shown), sign-in (code entered to the line
//    registered), phone-book load (registered to the contacts fetched and taken in: 2 s
//    after the service's last contacts request), first call (the colleague's number on the
//    keypad, "Anrufen", until the colleague has answered) and phone-book open ("Telefonbuch"
//    pressed until its list shows), these two at 20,000 contacts only.
// 2. A later start finds the stored session and the cached contacts, as every later start
//    does, without assistive technology. Phases: start (process start to the first frame),
//    registration (first frame to the line registered). Figures: process start to the first
//    completed paint of the main window, to the line registered, and the resident memory
//    idle with the window shown.
// 3. With the demo's contacts only: a start without the probes, idle and registered with the
//    window shown, its CPU time and wake-ups per second next to the demo's colleague, a
//    baresip registered at the same kamailio, over the same seconds.
//
// The application runs with KAVORO_STALL_PROBE (every UI-thread timer turn later than 4 ms
// is printed with its time and how much of it the thread waited for a CPU) and
// KAVORO_FIRST_FRAME_PROBE in steps 1 and 2; each stall is counted in the phase it began in.
// In step 1 the accessibility bridge is on (the window is driven through it); steps 2 and 3
// run without it. KAVORO_APP_FEEL_COUNTS overrides the counts, e.g. "6,20000".

#include "bench_report.h"
#include "generated_contacts.h"
#include "process_usage.h"
#include "demo_world.h"
#include "window_driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace testsupport;

namespace {

using benchproc::rssMB;
using benchproc::Usage;
using benchproc::usageOf;

const QRegularExpression kSaved(QStringLiteral("KSAVED user=demo21"));

qint64 nowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(2);
    }
    return true;
}

// The application as a child process; its standard error is read for the probes' lines.
class App {
public:
    explicit App(const QProcessEnvironment &env)
    {
        process_.setProcessEnvironment(env);
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { read(); });
        startedUs = nowUs();
        process_.start(QStringLiteral(KAVORO_APP_BINARY), {});
    }
    ~App() { stop(); }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!until([&] { return process_.state() == QProcess::NotRunning; }, 20000)) process_.kill();
        process_.waitForFinished(5000);
    }
    qint64 pid() const { return process_.processId(); }

    qint64 startedUs = 0;
    std::optional<qint64> firstFrameUs;
    // Each stall: when it began, how long and how much of it, at most, the UI thread waited
    // for a CPU; ms.
    struct Stall {
        qint64 atUs;
        double ms, cpuWaitMs;
    };
    std::vector<Stall> stalls;

private:
    void read()
    {
        buffer_ += process_.readAllStandardError();
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QByteArray line = buffer_.left(nl);
            buffer_.remove(0, nl + 1);
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "kavoro-stall" && f.size() >= 3) {
                const double ms = f.at(2).toDouble();
                stalls.push_back({f.at(1).toLongLong() - qint64(ms * 1000), ms, f.value(3).toDouble()});
            } else if (f.value(0) == "kavoro-first-frame" && f.size() >= 2 && !firstFrameUs) {
                firstFrameUs = f.at(1).toLongLong();
            }
        }
    }

    QProcess process_;
    QByteArray buffer_;
};

// The libraries `library` needs, directly or through others, as the dynamic loader finds them.
QSet<QString> neededLibraries(const QString &library)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {library});
    QSet<QString> found;
    if (!ldd.waitForFinished(30000)) return found;
    static const QRegularExpression resolved(QStringLiteral("=> (/\\S+)"));
    for (const QString &line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = resolved.match(line);
        if (m.hasMatch()) found.insert(QFileInfo(m.captured(1)).canonicalFilePath());
    }
    return found;
}

// Where the resident memory of a process is, in MB like rssMB: anonymous memory (heap,
// thread stacks and malloc arenas), shared memory (the window's backing store), the pages of
// Qt's libraries and plugins, of the SIP stack's libraries (the bridge and what it alone
// needs: what neither the executable nor a loaded Qt plugin needs as well), of the other
// libraries, of the executable, and of other mapped files (fonts, caches, locales).
QString rssBreakdown(qint64 pid, const QString &executable)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly)) return QStringLiteral("(no smaps)");
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    // A mapping's first line: range, permissions, offset, device, inode, path.
    const auto pathOf = [](const QByteArray &line) {
        const QList<QByteArray> f = line.simplified().split(' ');
        return f.size() >= 6 ? QString::fromUtf8(f.mid(5).join(' ')) : QString();
    };
    const auto isField = [](const QByteArray &line) {
        return line.at(0) >= 'A' && line.at(0) <= 'Z' && line.contains(':');
    };
    QSet<QString> sip, notSip = neededLibraries(executable);
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || isField(line)) continue;
        const QString path = pathOf(line);
        if (path.section('/', -1) == QLatin1String("libksip.so") && !sip.contains(path)) {
            sip = neededLibraries(path);
            sip.insert(path);
        } else if (path.contains(QLatin1String("/qt6/plugins/")) && !notSip.contains(path)) {
            notSip.unite(neededLibraries(path));
            notSip.insert(path);
        }
    }
    sip.subtract(notSip);
    std::map<QString, double> kb;
    QString group;
    for (const QByteArray &line : lines) {
        if (line.isEmpty()) continue;
        if (isField(line)) {
            if (line.startsWith("Rss:")) kb[group] += line.mid(4).trimmed().split(' ').value(0).toDouble();
            continue;
        }
        const QString path = pathOf(line);
        const QString file = path.section('/', -1);
        if (path.isEmpty() || path.startsWith('[')) {
            group = QStringLiteral("anonymous");
        } else if (path.startsWith(QLatin1String("/memfd:")) || path.startsWith(QLatin1String("/dev/shm")) ||
                   path.startsWith(QLatin1String("/SYSV"))) {
            group = QStringLiteral("shared memory");
        } else if (path == executable) {
            group = QStringLiteral("executable");
        } else if (file.startsWith(QLatin1String("libQt6")) || path.contains(QLatin1String("/qt6/plugins/"))) {
            group = QStringLiteral("Qt libraries");
        } else if (sip.contains(path)) {
            group = QStringLiteral("SIP stack libraries");
        } else if (file.contains(QLatin1String(".so"))) {
            group = QStringLiteral("other libraries");
        } else {
            group = QStringLiteral("other files");
        }
    }
    QStringList parts;
    for (const auto &[name, value] : kb)
        parts << QStringLiteral("%1 %2").arg(name).arg(value * 1024.0 / 1e6, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

struct Phase {
    QString name;
    qint64 fromUs, toUs;
};

// The longest stall that began in each phase; the phases in order. Two figures each: the
// stall as it came, and the stall less the time the UI thread waited, ready to run, for a CPU
// (other processes on a shared machine, and the application's own threads), which is the
// one held against the goal: what the application itself holds the UI thread for.
void reportStalls(const App &app, const std::vector<Phase> &phases, int contacts, const char *run)
{
    for (const Phase &p : phases) {
        double longest = 0, longestOwn = 0;
        int count = 0;
        QStringList each;
        for (const App::Stall &stall : app.stalls) {
            if (stall.atUs < p.fromUs || stall.atUs >= p.toUs) continue;
            longest = std::max(longest, stall.ms);
            longestOwn = std::max(longestOwn, stall.ms - stall.cpuWaitMs);
            ++count;
            QString one = QStringLiteral("%1 at +%2").arg(stall.ms, 0, 'f', 1).arg((stall.atUs - p.fromUs) / 1000);
            if (stall.cpuWaitMs >= 0.1)
                one += QStringLiteral(" (%1 waiting for a CPU)").arg(stall.cpuWaitMs, 0, 'f', 1);
            each << one;
        }
        std::printf("  %s, %s: %.0f ms long, longest UI-thread stall %.1f ms, %.1f ms less waits for a CPU "
                    "(%d over 4 ms)\n",
                    run, qPrintable(p.name), (p.toUs - p.fromUs) / 1e3, longest, longestOwn, count);
        // Each stall with its start in ms from the phase's: a burst a few frames apart is one
        // action's work and the animation it starts.
        if (!each.isEmpty()) std::printf("    stalls, ms: %s\n", qPrintable(each.join(QStringLiteral(", "))));
        const QByteArray what = QString("longest UI stall, %1: %2 (%3)").arg(run, p.name).arg(contacts).toUtf8();
        benchreport::figure(what.constData(), "ms", longest);
        const QByteArray own = QString("  less waits for a CPU, %1: %2 (%3)").arg(run, p.name).arg(contacts).toUtf8();
        benchreport::goal(own.constData(), "ms", longestOwn, "16");
    }
}

bool measure(int contacts, bool idle)
{
    DemoWorld world;
    QString error;
    if (!world.start(&error)) {
        std::fprintf(stderr, "demo: %s\n", qPrintable(error));
        return false;
    }
    if (QJsonArray rows = world.service().rows("contacts"); contacts > rows.size()) {
        for (const QJsonValue &row :
             generatedContacts(contacts - int(rows.size()), QStringLiteral("b-"), DemoWorld::kUserId))
            rows.append(row);
        world.service().seedRows("contacts", rows);
    }
    const int total = int(world.service().rows("contacts").size());
    std::printf("%d contacts at the service\n", total);
    qint64 lastContactsRequestUs = 0;
    QObject::connect(&world.service(), &FakeService::requestReceived, [&](const QString &path) {
        if (path.contains(QStringLiteral("contacts"))) lastContactsRequestUs = nowUs();
    });

    VirtualDisplay display;
    AccessibilityBus a11y;
    if (!display.start() || !a11y.start(display.display())) return false;
    QProcessEnvironment env = world.windowEnvironment(display.display());
    env.insert("KAVORO_STALL_PROBE", "1");
    env.insert("KAVORO_FIRST_FRAME_PROBE", "1");
    const auto registrations = [&] { return world.kamailio().logLines(kSaved).size(); };

    // 1. Sign-in, the load of the contacts, the first call, the phone book opened.
    {
        App app(env);
        WindowDriver driver;
        std::vector<Phase> phases;
        if (!driver.start(display.display()) ||
            !driver.find(QStringLiteral("text"), QStringLiteral("Kopplungscode"), 60)) {
            std::fprintf(stderr, "no pairing field\n");
            return false;
        }
        qint64 t = nowUs();
        phases.push_back({"start", app.startedUs, t});
        const qsizetype before = registrations();
        if (!driver.setText(QStringLiteral("Kopplungscode"), world.pairingCode(), 60) ||
            !driver.press(QStringLiteral("push button"), QStringLiteral("Mit Code anmelden"), 30) ||
            !until([&] { return registrations() > before; }, 60000)) {
            std::fprintf(stderr, "sign-in through the window failed:\n%s\n", qPrintable(driver.dump().join('\n')));
            return false;
        }
        phases.push_back({"sign-in", t, nowUs()});
        t = nowUs();
        until([&] { return lastContactsRequestUs && nowUs() - lastContactsRequestUs > 2000000; }, 120000);
        phases.push_back({"phone-book load", t, nowUs()});

        // The call and the phone book's opening at the count the goals name only, to keep the
        // whole run short.
        if (contacts == 20000) {
            t = nowUs();
            bool called = driver.waitText(QStringLiteral("Bereit"), 30);
            for (const QChar digit : DemoWorld::kColleague)
                called = called && driver.press(QStringLiteral("push button"), QStringLiteral("Taste ") + digit, 30);
            called = called && driver.press(QStringLiteral("push button"), QStringLiteral("Anrufen"), 30) &&
                     !world.colleague().waitEvent(QStringLiteral("CALL_ESTABLISHED"), 30000).isEmpty();
            if (called) {
                QTest::qWait(1000);
                phases.push_back({"first call", t, nowUs()});
                driver.press(QString(), QStringLiteral("Auflegen"), 30);
                driver.waitText(QStringLiteral("Bereit"), 30);
            } else {
                std::fprintf(stderr, "the first call was not placed; no figure for it\n");
            }

            t = nowUs();
            if (driver.act(QStringLiteral("push button"), QStringLiteral("Telefonbuch"), QStringLiteral("Press"), 30) &&
                driver.find(QString(), QStringLiteral("Kontakte"), 30)) {
                QTest::qWait(1000);
                phases.push_back({"phone-book open", t, nowUs()});
            } else {
                std::fprintf(stderr, "the phone book did not open; no figure for it\n");
            }
        }
        app.stop();
        reportStalls(app, phases, total, "signing in");
    }

    // 2. A later start with the stored session and the cached contacts.
    QProcessEnvironment plain = env;
    plain.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    {
        const qsizetype before = registrations();
        App app(plain);
        qint64 savedUs = 0;
        if (!until(
                [&] {
                    if (!savedUs && registrations() > before) savedUs = nowUs();
                    return savedUs && app.firstFrameUs;
                },
                60000)) {
            std::fprintf(stderr, "later start: first frame %s, registered %s\n", app.firstFrameUs ? "yes" : "no",
                         savedUs ? "yes" : "no");
            return false;
        }
        const double frameMs = (*app.firstFrameUs - app.startedUs) / 1e3;
        const double registeredMs = (savedUs - app.startedUs) / 1e3;
        QTest::qWait(5000);
        const double rss = rssMB(app.pid());
        const QString breakdown = rssBreakdown(app.pid(), QStringLiteral(KAVORO_APP_BINARY));
        const qint64 endUs = nowUs();
        std::printf("  later start: first frame %.0f ms, registered %.0f ms, idle RSS with the window shown %.1f MB\n",
                    frameMs, registeredMs, rss);
        std::printf("    of it, MB: %s\n", qPrintable(breakdown));
        app.stop();
        reportStalls(app,
                     {{"start", app.startedUs, *app.firstFrameUs},
                      {"registration", *app.firstFrameUs, std::max(savedUs, *app.firstFrameUs) + 500000},
                      {"idle", std::max(savedUs, *app.firstFrameUs) + 500000, endUs}},
                     total, "later start");
        const QByteArray frame = QString("start to first frame (%1 contacts)").arg(total).toUtf8();
        const QByteArray reg = QString("start to registered (%1 contacts)").arg(total).toUtf8();
        const QByteArray mem = QString("idle RSS, window shown (%1 contacts)").arg(total).toUtf8();
        benchreport::goal(frame.constData(), "ms", frameMs, "300");
        benchreport::goal(reg.constData(), "ms", registeredMs, "1000");
        benchreport::goal(mem.constData(), "MB", rss, contacts <= 7 ? "90" : contacts <= 20000 ? "105" : "");
    }

    // 3. Idle and registered, next to baresip at the same registrar.
    if (idle) {
        QProcessEnvironment quiet = plain;
        quiet.remove("KAVORO_STALL_PROBE");
        quiet.remove("KAVORO_FIRST_FRAME_PROBE");
        const qsizetype before = registrations();
        App app(quiet);
        if (!until([&] { return registrations() > before; }, 60000)) {
            std::fprintf(stderr, "idle start: not registered\n");
            return false;
        }
        QTest::qWait(5000);
        const qint64 peer = world.colleague().process().processId();
        std::vector<double> ourCpu, peerCpu, ourWakes, peerWakes;
        constexpr int kSeconds = 5;
        for (int run = 0; run < 3; ++run) {
            const Usage a0 = usageOf(app.pid()), b0 = usageOf(peer);
            QTest::qWait(kSeconds * 1000);
            const Usage a1 = usageOf(app.pid()), b1 = usageOf(peer);
            ourCpu.push_back((a1.cpuMs - a0.cpuMs) / kSeconds);
            peerCpu.push_back((b1.cpuMs - b0.cpuMs) / kSeconds);
            ourWakes.push_back((a1.switches - a0.switches) / kSeconds);
            peerWakes.push_back((b1.switches - b0.switches) / kSeconds);
        }
        for (auto *v : {&ourCpu, &peerCpu, &ourWakes, &peerWakes}) std::sort(v->begin(), v->end());
        std::printf("  idle, registered, window shown: CPU %.2f ms/s (baresip %.2f), wake-ups %.1f/s (baresip %.1f), "
                    "median of 3 x %d s\n",
                    ourCpu[1], peerCpu[1], ourWakes[1], peerWakes[1], kSeconds);
        benchreport::figure("app idle CPU, registered, window shown", "ms/s", ourCpu[1], "baresip", peerCpu[1], "1");
        benchreport::figure("app idle wake-ups, registered", "1/s", ourWakes[1], "baresip", peerWakes[1], "2");
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    QList<int> counts{7, 20000, 50000};
    if (qEnvironmentVariableIsSet("KAVORO_APP_FEEL_COUNTS")) {
        counts.clear();
        for (const QString &c : qEnvironmentVariable("KAVORO_APP_FEEL_COUNTS").split(',')) counts << c.toInt();
    }
    if (counts.size() == 1) return measure(counts.first(), counts.first() <= 7) ? 0 : 1;
    // One process per count: the demo's private session bus and keyring belong to the
    // process that started them.
    bool ok = true;
    for (const int contacts : counts) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVORO_APP_FEEL_COUNTS", QString::number(contacts));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ok = child.waitForFinished(600000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && ok;
    }
    return ok ? 0 : 1;
}
