#include "ui/shell/kavoro_softphone_app.h"

#include "ui/shell/main_window.h"
#include "ui/shell/menu_requests.h"
#include "ui/shell/tray.h"

#include <QCoreApplication>
#include <QGuiApplication>

Q_LOGGING_CATEGORY(lcShell, "kavoro.shell", QtWarningMsg)

namespace kavoro {

namespace {

// What the Softphone calls to bring the window forward (incoming calls, notification
// actions, dial jobs): the same road as every menu request.
class ShellPresenter : public MainWindowPresenter {
public:
    explicit ShellPresenter(MenuRequests &menu) : menu_(menu) {}
    void showMainWindow() override { menu_.showMainWindow(); }
    bool isApplicationActive() const override
    {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    }

private:
    MenuRequests &menu_;
};

} // namespace

KavoroSoftphoneApp::KavoroSoftphoneApp(SoftphoneParts parts, QObject *parent) : QObject(parent)
{
    menu_ = std::make_unique<MenuRequests>();
    parts.mainWindow = std::make_unique<ShellPresenter>(*menu_);
    softphone_ = std::make_unique<Softphone>(std::move(parts));
    window_ = std::make_unique<MainWindow>(*softphone_, *menu_);
    tray_ = std::make_unique<Tray>(*softphone_, *window_);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KavoroSoftphoneApp::shutdownEngine);
}

KavoroSoftphoneApp::~KavoroSoftphoneApp()
{
    shutdownEngine();
    tray_.reset();
    window_.reset();
    softphone_.reset();
}

void KavoroSoftphoneApp::shutdownEngine()
{
    if (engineShutDown_) return;
    engineShutDown_ = true;
    if (const std::optional<int32_t> result = softphone_->shutdown())
        qCInfo(lcShell) << "SIP engine shut down:" << *result;
}

} // namespace kavoro
