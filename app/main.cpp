#include "core/softphone.h"
#include "engine/sip_engine.h"

#include <QApplication>
#include <QSocketNotifier>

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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Kavoro");
    QApplication::setApplicationName("KavoroSoftphone");
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGINT and SIGTERM end the event loop, so that the engine is shut down cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    // The controller starts the engine and lives until the process ends. Screens come later.
    kavoro::Softphone softphone;

    const int result = app.exec();
    // Hangs up every call and destroys the stack (which un-registers).
    auto &engine = kavoro::SipEngine::shared();
    if (engine.isRunning()) {
        engine.shutdown();
        engine.setRunning(false);
    }
    return result;
}
