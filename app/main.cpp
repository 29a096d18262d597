#include "platform/libsecret_store.h"
#include "platform/stall_probe.h"
#include "service/zelvano_account.h"
#include "ui/shell/first_frame_probe.h"
#include "ui/shell/kavoro_softphone_app.h"
#include "ui/components/vorzeichnen.h"
#include "ui/shell/main_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/single_instance.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QStyle>

#include <csignal>
#include <thread>
#include <malloc.h>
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
    // The SIP stack and Qt run a dozen threads; an allocation arena for each of them keeps
    // a megabyte of freed memory resident for an idle phone. The threads allocate little.
    mallopt(M_ARENA_MAX, 2);
    // The stored session decides the window's first face. Its read (the first contact with
    // the secret service) runs while Qt connects to the display, before anything could have
    // written the item.
    kavoro::SoftphoneParts parts;
    parts.storedSession = kavoro::ZelvanoAccount::readStoredSessionAhead(std::make_unique<kavoro::LibsecretStore>());
    QApplication app(argc, argv);
    kavoro::StallProbe::startIfAsked();
    // The font database (fontconfig's configuration and the list of fonts) is filled the
    // first time any text is measured; filling it on a thread while the window is built
    // takes that off the way to the first frame. Joined on the way out.
    std::jthread fontDatabase([] { QFontDatabase::families(); });
    QApplication::setOrganizationName("Kavoro");
    QApplication::setApplicationName("KavoroSoftphone");
    QApplication::setApplicationDisplayName("Zelvano Softphone");
    QApplication::setApplicationVersion(KAVORO_VERSION);
    QApplication::setDesktopFileName("kavoro-softphone");
    // Closing the window only hides it; the phone keeps running.
    QApplication::setQuitOnLastWindowClosed(false);

    // One phone per session: a second start shows the first one's window and ends.
    kavoro::SingleInstance instance;
    switch (instance.claim()) {
    case kavoro::SingleInstance::Rolle::weitere:
        qCInfo(lcShell) << "already running; asked it to show its window";
        return 0;
    case kavoro::SingleInstance::Rolle::ohneBus:
        qCWarning(lcShell) << "running without single-instance check:" << instance.fehler();
        break;
    case kavoro::SingleInstance::Rolle::erste: break;
    }

    // SIGINT and SIGTERM end the event loop like "Beenden", so that the engine is shut down.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    // The window comes over several turns of the event loop, each short, so that the loop
    // keeps turning while it comes (a second start's request, the display, a socket that has
    // news): what its widgets are the first to ask for, the Softphone (not started), the
    // window, the fonts of its first page, that page, the pieces of it painted ahead, the
    // window's picture; then it is shown.
    std::unique_ptr<kavoro::KavoroSoftphoneApp> softphoneApp;
    bool gezeigt = false;
    QObject::connect(&instance, &kavoro::SingleInstance::showRequested, &app, [&softphoneApp, &gezeigt] {
        // Until the window has been shown the first time it is about to be anyway; shown
        // earlier, its first frame could pass before the Softphone waits for it.
        if (!gezeigt) return;
        qCInfo(lcShell) << "shown for another start";
        softphoneApp->window().zeigen();
    });
    kavoro::imNaechstenDurchlauf(&app, [&] {
        // Each slow the first time: the accessibility bridge and the image readers (the menu
        // bar's symbol).
        QAccessible::isActive();
        QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        kavoro::imNaechstenDurchlauf(&app, [&] {
            softphoneApp = std::make_unique<kavoro::KavoroSoftphoneApp>(
                std::move(parts), nullptr, kavoro::KavoroSoftphoneApp::Aufbau::fensterSpaeter);
            kavoro::imNaechstenDurchlauf(&app, [&] {
                // The first text measured loads the first font, slow the first time: here
                // rather than in the first page's turn, the longest of them, where the number
                // field would be the first to measure its text.
                QFontMetricsF(QApplication::font()).height();
                softphoneApp->baueFenster();
                kavoro::MainView &ansicht = *softphoneApp->window().mainView();
                kavoro::ladeSchriftenVorab(&app, ansicht.ersteSchriften(), [&] {
                    kavoro::MainWindow &window = softphoneApp->window();
                    window.mainView()->seiteAufbauen();
                    kavoro::watchFirstFrame(window);
                    // Fonts, glyphs and layouts are done by the paints ahead, and the picture's
                    // memory is touched, so that the first frame's paint is an ordinary one.
                    QList<QPointer<QWidget>> teile{window.menuBar()};
                    teile << window.mainView()->vorabZuZeichnen();
                    kavoro::zeichneVorab(&window, window.size(), teile, [&window, &softphoneApp, &gezeigt] {
                        kavoro::beruehreFensterbild(window, [&softphoneApp, &gezeigt] {
                            gezeigt = true;
                            softphoneApp->window().show();
                            // The Softphone starts once the first frame is on screen.
                            softphoneApp->startWhenShown();
                        });
                    });
                });
            });
        });
    });

    // The engine is shut down on the way out (aboutToQuit), exactly once.
    return app.exec();
}
