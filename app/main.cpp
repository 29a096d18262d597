#include "ksip.h"

#include <QApplication>
#include <QDebug>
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

void onEngineEvent(char *text)
{
    ksip_free(text);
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

    const QByteArray userAgent = "kavoro-softphone/" KAVORO_VERSION " (Linux)";
    ksip_config config{};
    config.user_agent = userAgent.constData();
    config.log_level = 3;
    config.port = 0;
    config.ec_tail_ms = 200;
    if (const int rc = ksip_init(&config, &onEngineEvent); rc != 0) qWarning() << "SIP engine start failed:" << rc;

    const int result = app.exec();
    ksip_shutdown();
    return result;
}
