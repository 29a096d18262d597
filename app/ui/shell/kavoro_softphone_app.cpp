#include "ui/shell/kavoro_softphone_app.h"

#include "ui/components/vorzeichnen.h"
#include "ui/shell/anzeige_abgleich.h"
#include "ui/shell/app_icon.h"
#include "ui/shell/main_window.h"
#include "ui/shell/menu_requests.h"
#include "ui/shell/tray.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcShell, "kavoro.shell", QtWarningMsg)

namespace kavoro {

namespace {

// What the Softphone calls to bring the window forward (incoming calls, notification
// actions, dial jobs): the same road as every menu request.
class ShellPresenter : public MainWindowPresenter {
public:
    explicit ShellPresenter(MenuRequests &menu) : menu_(menu) {}
    void showMainWindow() override { menu_.showMainWindow(); }
    bool isApplicationActive() const override { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

private:
    MenuRequests &menu_;
};

} // namespace

KavoroSoftphoneApp::KavoroSoftphoneApp(SoftphoneParts parts, QObject *parent, Aufbau aufbau) : QObject(parent)
{
    menu_ = std::make_unique<MenuRequests>();
    parts.mainWindow = std::make_unique<ShellPresenter>(*menu_);
    softphone_ = std::make_unique<Softphone>(std::move(parts));
    softphone_->readAhead();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KavoroSoftphoneApp::shutdownEngine);
    softphoneZuerst_ = aufbau == Aufbau::fensterSpaeter;
    if (!softphoneZuerst_) baueFenster();
}

void KavoroSoftphoneApp::baueFenster()
{
    if (window_) return;
    // Built ahead of a staged start, its page follows in a turn of its own.
    window_ = std::make_unique<MainWindow>(*softphone_, *menu_, nullptr,
                                           softphoneZuerst_ ? MainView::Aufbau::seiteSpaeter : MainView::Aufbau::ganz);
    tray_ = std::make_unique<Tray>(*softphone_, *window_);
}

KavoroSoftphoneApp::~KavoroSoftphoneApp()
{
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
    shutdownEngine();
    tray_.reset();
    window_.reset();
    softphone_.reset();
}

void KavoroSoftphoneApp::startWhenShown()
{
    if (startAsked_) return;
    startAsked_ = true;
    if (!window_->isVisible()) {
        startSoon();
        return;
    }
    // The first paint of any widget of the window: the frame is on screen once the event
    // that painted it has been handled.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KavoroSoftphoneApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !startQueued_) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A paint ahead of the first frame (the window still hidden) shows nothing.
        if (widget && widget->window() == window_.get() && window_->isVisible()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Scheduled once the paint is over: a step scheduled now, at its beginning, would
            // be due ahead of every timer that falls due while the window paints, and would
            // follow the paint before any of them.
            QMetaObject::invokeMethod(this, &KavoroSoftphoneApp::startSoon, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void KavoroSoftphoneApp::startSoon()
{
    if (startQueued_) return;
    startQueued_ = true;
    // After the work at hand (the paint), once the display has taken the frame (the
    // Softphone's first changes would otherwise be painted while it still copies it): the
    // engine first, then the window's icon and the tray's, the same picture. Each comes in a turn of its
    // own, after what waits in the one before (input, the display), so that no two of them
    // hold the event loop in a row.
    nachDerAnzeige(this, softphone_->clock(), [this] {
        softphone_->start();
        imNaechstenDurchlauf(window_.get(), [window = window_.get(), tray = tray_.get()] {
            window->setWindowIcon(anwendungsSymbol());
            imNaechstenDurchlauf(tray, [tray] { tray->zeigeSymbol(); });
        });
    });
}

void KavoroSoftphoneApp::shutdownEngine()
{
    if (engineShutDown_) return;
    engineShutDown_ = true;
    if (const std::optional<int32_t> result = softphone_->shutdown())
        qCInfo(lcShell) << "SIP engine shut down:" << *result;
}

} // namespace kavoro
