// The local demo: the fake service with a demo user, kamailio, baresip colleagues, mailbox
// and voice agent, and a keyring, until it is ended (SIGINT, SIGTERM, "q" on its input, or the end of the program it
// runs). It prints how to sign in.
//
//   kavoro-demo [--env FILE] [--run PROGRAM ARGS...]
//   --env  writes the application's environment (NAME=value lines) to FILE
//   --run  starts PROGRAM in that environment and ends the demo when it ends
//
// On its input: "w" pushes a dial job, "a" lets the colleague call, "f" shows the application's
// window again (closing the window only hides it, and the demo's private D-Bus session has no
// tray for it), "q" ends the demo.

#include "demo_world.h"

#include "ui/shell/single_instance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

void printSignIn(QTextStream &out, const testsupport::DemoWorld &world)
{
    // clang-format off
    out << "Kopplungscode: " << testsupport::DemoWorld::displayCode(world.pairingCode()) << " (gilt "
        << testsupport::DemoWorld::kCodeLifetime.count() << " Minuten)\n"
        << "oder E-Mail " << testsupport::DemoWorld::kEmail << " mit Passwort " << world.password() << "\n";
    // clang-format on
    out.flush();
}

// Asks the running application, over the demo's session bus, to show its window again.
bool showWindow()
{
    using kavoro::SingleInstance;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(SingleInstance::serviceName), QLatin1String(SingleInstance::objectPath),
        QLatin1String(SingleInstance::interfaceName), QStringLiteral("Show"));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const qsizetype runAt = args.indexOf(QStringLiteral("--run"));
    const QStringList own = runAt >= 0 ? args.mid(0, runAt) : args;
    const QStringList program = runAt >= 0 ? args.mid(runAt + 1) : QStringList();
    const qsizetype envAt = own.indexOf(QStringLiteral("--env"));
    const QString envCopy = envAt >= 0 && envAt + 1 < own.size() ? own.at(envAt + 1) : QString();

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    testsupport::DemoWorld world;
    QString error;
    if (!world.start(&error)) {
        QTextStream(stderr) << "Demo: " << error << "\n";
        return 1;
    }
    if (!envCopy.isEmpty()) {
        QFile::remove(envCopy);
        if (!QFile::copy(world.envFile(), envCopy)) {
            QTextStream(stderr) << "Demo: cannot write " << envCopy << "\n";
            return 1;
        }
    }

    using testsupport::DemoWorld;
    // clang-format off
    out << "Demo laeuft: Zelvano-Dienst " << world.service().baseUrl().toString() << ", Registrar localhost:"
        << world.kamailio().port() << "\n"
        << "Kollegen " << DemoWorld::kColleague << " und " << DemoWorld::kSecondColleague
        << " nehmen Anrufe an und bleiben dran, bis aufgelegt wird; Mailbox (" << DemoWorld::kMailbox
        << ") und KI-Agent Empfang (" << DemoWorld::kAgent << ") nehmen weitergeleitete Anrufe an\n";
    printSignIn(out, world);
    out << "Waehlauftrag schicken: w + Enter (oder POST " << world.service().baseUrl().toString()
        << "/demo/waehlauftrag); Kollege ruft an: a + Enter (oder POST .../demo/anruf)\n"
        << "Fenster wieder zeigen: f + Enter; Demo beenden: q + Enter, \"Beenden\" im Programm oder Strg+C\n";
    // clang-format on
    out.flush();
    QObject::connect(&world, &testsupport::DemoWorld::paired, &app, [&](const QString &) {
        out << "Gekoppelt. Naechster ";
        printSignIn(out, world);
    });
    // The desktop cannot show the notifications of the demo's private bus: the terminal does.
    QObject::connect(
        &world.notifications(), &testsupport::FakeNotifyd::called, &app, [&, shown = qsizetype(0)]() mutable {
            const auto all = world.notifications().notifications();
            for (; shown < all.size(); ++shown)
                out << "Mitteilung: " << all.at(shown).summary
                    << (all.at(shown).body.isEmpty() ? QString() : QStringLiteral(" - ") + all.at(shown).body) << "\n";
            out.flush();
        });
    QObject::connect(&world, &testsupport::DemoWorld::codeExpired, &app, [&](const QString &) {
        out << "Kopplungscode abgelaufen. Neuer ";
        printSignIn(out, world);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // Input closed: keep running until a signal ends the demo.
            input.setEnabled(false);
            return;
        }
        for (char c : QByteArray(buffer, int(n))) {
            if (c == 'w') out << "Waehlauftrag " << world.pushDialJob() << " geschickt\n";
            if (c == 'a') out << (world.colleagueCalls() ? "Kollege ruft an\n" : "Kollege konnte nicht anrufen\n");
            if (c == 'f') out << (showWindow() ? "Fenster gezeigt\n" : "Keine laufende Anwendung gefunden\n");
            if (c == 'q') app.quit();
        }
        out.flush();
    });

    QProcess child;
    if (!program.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(world.appEnvironment());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setInputChannelMode(QProcess::ManagedInputChannel);
        QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
            out << "Demo: " << program.first() << " beendet, die Demo endet\n";
            out.flush();
            app.exit(status == QProcess::NormalExit ? code : 1);
        });
        QObject::connect(&child, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart) return;
            QTextStream(stderr) << "Demo: " << program.first() << " startet nicht\n";
            app.exit(1);
        });
        child.start(program.first(), program.mid(1));
    }

    const int result = app.exec();
    if (child.state() != QProcess::NotRunning) {
        child.terminate();
        if (!child.waitForFinished(10000)) child.kill();
    }
    return result;
}
