#pragma once

// The application: its three long-lived objects (the Softphone, the menu requests and the
// window that shows them), the tray, and shutting the SIP engine down once at the end.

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
    // With the application's real parts; tests hand in their own. The window presenter is
    // always the shell's.
    explicit KavoroSoftphoneApp(SoftphoneParts parts = SoftphoneParts(), QObject *parent = nullptr);
    ~KavoroSoftphoneApp() override;

    Softphone &softphone() const { return *softphone_; }
    MenuRequests &menu() const { return *menu_; }
    MainWindow &window() const { return *window_; }
    Tray &tray() const { return *tray_; }

    // Hangs up every call and destroys the stack, if the engine runs; only the first call
    // does anything.
    void shutdownEngine();

private:
    std::unique_ptr<MenuRequests> menu_;
    std::unique_ptr<Softphone> softphone_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Tray> tray_;
    bool engineShutDown_ = false;
};

} // namespace kavoro
