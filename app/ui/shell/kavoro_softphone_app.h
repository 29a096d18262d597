#pragma once

// The application: its three long-lived objects (the Softphone, the menu requests and the
// window that shows them), the tray, starting the Softphone once the window is on screen,
// and shutting the SIP engine down once at the end.

#include "core/softphone.h"

#include <QLoggingCategory>
#include <QObject>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

namespace kavoro {

class MainWindow;
class MenuRequests;
class Tray;

class KavoroSoftphoneApp : public QObject {
    Q_OBJECT
public:
    enum class Aufbau {
        ganz,
        // The window and the tray come with baueFenster(), in a later turn, and the window's
        // first page with its MainView::seiteAufbauen(), in another.
        fensterSpaeter,
    };

    // With the application's real parts; tests hand in their own. The window presenter is
    // always the shell's.
    explicit KavoroSoftphoneApp(SoftphoneParts parts = SoftphoneParts(), QObject *parent = nullptr,
                                Aufbau aufbau = Aufbau::ganz);
    ~KavoroSoftphoneApp() override;

    Softphone &softphone() const { return *softphone_; }
    MenuRequests &menu() const { return *menu_; }
    MainWindow &window() const { return *window_; }
    Tray &tray() const { return *tray_; }
    // Builds the window and the tray, once.
    void baueFenster();

    // Starts the Softphone (secrets, engine, network, account) only once the window's first
    // frame has been painted and the display has taken it (nachDerAnzeige), so that nothing
    // slow holds up the window; without a window on screen, as soon as the event loop runs.
    // Once.
    void startWhenShown();

    // Hangs up every call and destroys the stack, if the engine runs; only the first call
    // does anything.
    void shutdownEngine();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void startSoon();

    std::unique_ptr<MenuRequests> menu_;
    std::unique_ptr<Softphone> softphone_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Tray> tray_;
    bool softphoneZuerst_ = false;
    bool engineShutDown_ = false;
    bool startAsked_ = false;
    bool startQueued_ = false;
};

} // namespace kavoro
