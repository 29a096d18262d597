#include "ui/shell/main_window.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "ui/shell/app_icon.h"
#include "ui/shell/main_view.h"
#include "ui/shell/menu_requests.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace kavoro {

MenuZustand menuZustand(const Softphone &softphone)
{
    const auto aktiv = softphone.anrufe().activeCall();
    return MenuZustand{softphone.isNichtStoeren(), softphone.anrufe().currentCall().has_value(), aktiv.has_value(),
                       aktiv && aktiv->muted};
}

void wendeAn(const QList<MenuEintrag> &eintraege, const QList<QAction *> &aktionen)
{
    for (QAction *action : aktionen) {
        if (action->isSeparator()) continue;
        const auto art = MenuAktion(action->data().toInt());
        for (const MenuEintrag &e : eintraege) {
            if (e.aktion != art) continue;
            action->setText(e.titel);
            action->setEnabled(e.aktiv);
            break;
        }
    }
}

MainWindow::MainWindow(Softphone &softphone, MenuRequests &menu, QWidget *parent, MainView::Aufbau aufbau)
    : QMainWindow(parent), softphone_(softphone), menu_(menu)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Zelvano Softphone"));
    mainView_ = new MainView(softphone_, menu_, this, aufbau);
    setCentralWidget(mainView_);
    resize(standardBreite, standardHoehe);

    baueMenue(QStringLiteral("Softphone"), softphoneMenue());
    baueMenue(QStringLiteral("Telefon"), telefonMenue(menuZustand(softphone_)));

    const auto neu = [this] { aktualisiereMenues(); };
    connect(&softphone_, &Softphone::callsChanged, this, neu);
    connect(&softphone_, &Softphone::nichtStoerenLokalChanged, this, neu);
    connect(&softphone_, &Softphone::changed, this, neu);
    connect(&softphone_, &Softphone::registrationChanged, this, neu);

    // Every request brings this window forward; a later window would replace the opener.
    menu_.setMainWindowOpener([this] { zeigen(); });
}

MainWindow::~MainWindow()
{
    menu_.setMainWindowOpener({});
}

QMenu *MainWindow::baueMenue(const QString &titel, const QList<MenuEintrag> &eintraege)
{
    QMenu *m = menuBar()->addMenu(titel);
    m->setObjectName(QStringLiteral("menue-") + titel.toLower());
    for (const MenuEintrag &e : eintraege) {
        if (e.aktion == MenuAktion::trenner) {
            m->addSeparator();
            continue;
        }
        QAction *action = m->addAction(e.titel);
        action->setData(int(e.aktion));
        action->setShortcut(e.kurzbefehl);
        action->setEnabled(e.aktiv);
        if (e.aktion == MenuAktion::beenden) action->setMenuRole(QAction::QuitRole);
        const MenuAktion art = e.aktion;
        connect(action, &QAction::triggered, this, [this, art] { ausfuehren(art); });
        aktionen_.insert(int(e.aktion), action);
    }
    // A presence end time can pass without any change being announced; opening the menu
    // shows the state of this moment.
    connect(m, &QMenu::aboutToShow, this, &MainWindow::aktualisiereMenues);
    return m;
}

void MainWindow::aktualisiereMenues()
{
    QList<QAction *> alle(aktionen_.cbegin(), aktionen_.cend());
    wendeAn(telefonMenue(menuZustand(softphone_)), alle);
}

void MainWindow::setVisible(bool visible)
{
    QMainWindow::setVisible(visible);
    // Each widget shown posts a request for its own repaint. Taken in now, the requests join
    // the window's first paint; left in the queue, they often come after the display's first
    // expose and paint the whole window a second time, which then waits for the display to
    // finish taking the first frame.
    if (visible) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void MainWindow::zeigen()
{
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainWindow::ausfuehren(MenuAktion aktion)
{
    using A = MenuRequests::Anfrage;
    switch (aktion) {
    case MenuAktion::ueber:
        QMessageBox::about(this, QStringLiteral("Ueber Zelvano Softphone"),
                           QStringLiteral("Zelvano Softphone ") + QCoreApplication::applicationVersion());
        break;
    case MenuAktion::updatesSuchen:
        // Updates come through the package manager.
        break;
    case MenuAktion::einstellungen: menu_.request(A::zuBereich(Bereich::einstellungen)); break;
    case MenuAktion::beenden: QCoreApplication::quit(); break;
    case MenuAktion::telefon: menu_.request(A::zuBereich(Bereich::telefon)); break;
    case MenuAktion::anrufe: menu_.request(A::zuBereich(Bereich::anrufe)); break;
    case MenuAktion::telefonbuch: menu_.request(A::zuBereich(Bereich::telefonbuch)); break;
    case MenuAktion::rufweiterleitung: menu_.request(A::zuBereich(Bereich::rufweiterleitung)); break;
    case MenuAktion::nichtStoeren: softphone_.setNichtStoeren(!softphone_.isNichtStoeren()); break;
    case MenuAktion::protokoll: menu_.request(A::log()); break;
    case MenuAktion::anmelden: menu_.request(A::login()); break;
    case MenuAktion::auflegen:
        // The call is read again: it may have ended since the menu was drawn.
        if (const auto call = softphone_.anrufe().currentCall()) softphone_.anrufe().hangup(*call);
        break;
    case MenuAktion::stumm:
        if (softphone_.anrufe().activeCall()) softphone_.anrufe().toggleMute();
        break;
    case MenuAktion::fensterZeigen: menu_.showMainWindow(); break;
    case MenuAktion::trenner: break;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The application keeps running: registered, ringing and notifying.
    event->ignore();
    hide();
}

} // namespace kavoro
