// Starts the application's controller N times (default 5, or the first argument) as a
// fresh process, exactly as the application builds it, against the fake service over
// HTTPS and kamailio on loopback, with a signed-in session in a private keyring. Prints
// the median time from process start to "registered" and the RSS once registered.

#include "fake_account.h"
#include "fake_service.h"
#include "kamailio.h"
#include "keyring.h"

#include "core/softphone.h"
#include "engine/sip_engine.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The same program plays two roles: started normally it prepares the surroundings and measures,
// started with --child it is the process being measured. The parent stores one session and one
// info file, passes their whereabouts on through the environment, and runs the children one after
// another. A child sends back a single line on stdout, and its arrival stops the clock for that
// run.
long rssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS:   51200 kB" loses its six-character label and the padding, and the
    // first word left, 51200, is the result in KiB. -1 means no figure could be read.
    for (const auto &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The measured process: the controller with all its real parts; reports once registered.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName("Kavoro");
    QGuiApplication::setApplicationName("KavoroSoftphone");
    kavoro::Softphone phone;
    phone.start();
    const auto report = [&] {
        if (phone.registration() != kavoro::RegistrationState::registered()) return;
        std::printf("registered rss_kib=%ld\n", rssKiB());
        // Stdout is a pipe here and so is buffered; without the flush the line would reach the
        // parent only at exit, and the shutdown would count as start time.
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    QObject::connect(&phone, &kavoro::Softphone::registrationChanged, &app, report);
    // Without a registration the activity log tells why.
    QTimer::singleShot(25000, &app, [&] {
        // The 25 s end before the parent's 30 s limit, so a child that fails to register still
        // gets its log out.
        std::fprintf(stderr, "%s\n", qPrintable(phone.log().join('\n')));
        QCoreApplication::exit(1);
    });
    const int result = app.exec();
    auto &engine = kavoro::SipEngine::shared();
    // The event loop has ended, but phone and app still exist until the return.
    if (engine.isRunning()) engine.shutdown();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before any application object exists, since a process may have only one and the
    // child creates a QGuiApplication.
    if (argc > 1 && QByteArray(argv[1]) == "--child") return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 and is raised to 1, so the list of times is never empty when
    // the median is taken.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("KAVORO_DATA_DIR", (home.path() + "/data").toUtf8());

    testsupport::Keyring keyring;
    testsupport::KamailioPeer kamailio({{{"anna21", "sip-pass-anna"}}, nullptr});
    if (!keyring.start() || !kamailio.start()) {
        std::fprintf(stderr, "keyring or kamailio did not start\n");
        return 1;
    }
    testsupport::FakeService service;
    testsupport::FakeProvisioning provisioning(service);
    service.addUser("anna@example.de", "anna-geheim", "user-anna");
    provisioning.addExtension("user-anna", "21", "anna21", "sip-pass-anna");
    // User and password must match the pair given to kamailio above, and the domain carries the
    // port of that instance.
    provisioning.extension("user-anna").sip = QJsonObject{{"username", "anna21"},
                                                          {"password", "sip-pass-anna"},
                                                          {"domain", QString("localhost:%1").arg(kamailio.port())},
                                                          {"transport", "tcp"}};

    // The signed-in session, stored as the application stores it.
    kavoro::LibsecretStore secrets;
    kavoro::Keychain keychain(secrets);
    const auto session = service.issueSession("user-anna", QDateTime::currentDateTimeUtc().addSecs(3600));
    if (!kavoro::keychainWrite(keychain, "zelvano.session", session.toJson())) {
        std::fprintf(stderr, "session not stored\n");
        return 1;
    }

    QFile info(home.filePath("info.json"));
    if (!info.open(QIODevice::WriteOnly)) return 1;
    info.write(QJsonDocument(QJsonObject{{"ZelvanoSupabaseURL", service.baseUrl().toString()},
                                         {"ZelvanoSupabaseAnonKey", service.anonKey()},
                                         {"CFBundleShortVersionString", "bench"},
                                         {"CFBundleVersion", "1"}})
                   .toJson());
    // Closing flushes the buffered text, so the children find the complete file.
    info.close();

    // Copied after the qputenv calls above, so the children share the temporary home too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVORO_INFO", info.fileName());
    env.insert("KAVORO_CA_FILE", service.ca().caFile());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    std::vector<double> ms;
    long rss = 0;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {"--child"});
        QByteArray line;
        // The fake service answers from this process's event loop.
        while (!line.contains('\n') && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            child.waitForReadyRead(1);
            line += child.readAllStandardOutput();
        }
        // Taken before the line is checked and the child winds down, so neither counts.
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (!line.startsWith("registered")) {
            std::fprintf(stderr, "run %d: not registered within 30 s\n", i);
            child.kill();
            child.waitForFinished();
            return 1;
        }
        ms.push_back(elapsed);
        // In "registered rss_kib=51200" the key starts at 11 and the number at 19; the largest
        // value of all runs is kept.
        rss = std::max(rss, line.mid(line.indexOf("rss_kib=") + 8).trimmed().toLong());
        // The next run starts after this child has ended, or 60 s after its start at the latest;
        // events are still handled so that it can be served while closing.
        while (child.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            child.waitForFinished(5);
        }
    }
    // Sorting puts minimum and maximum at the ends; with 5 runs the median is index 2, with 4 runs
    // the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("softphone start to registered: runs=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f "
                "rss_registered_kib=%ld\n",
                runs, ms[ms.size() / 2], ms.front(), ms.back(), rss);
    return 0;
}
