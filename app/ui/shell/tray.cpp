/*
 * Builds the tray menu once from the softphone's state, then updates the same actions whenever
 * that state changes or the menu is about to open. Clicks go to the main window's `ausfuehren`.
 * The icon comes later, through zeigeSymbol, so the menu exists before it and without it.
 */
#include "ui/shell/tray.h"

#include "core/softphone.h"
#include "ui/shell/app_icon.h"
#include "ui/shell/main_window.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace kavoro {

Tray::Tray(Softphone &softphone, MainWindow &window, QObject *parent)
    : QObject(parent), softphone_(softphone), window_(window)
{
    menue_ = std::make_unique<QMenu>();
    menue_->setObjectName(QStringLiteral("tray-menue"));
    for (const MenuEintrag &e : trayMenue(menuZustand(softphone_))) {
        if (e.aktion == MenuAktion::trenner) {
            menue_->addSeparator();
            continue;
        }
        QAction *action = menue_->addAction(e.titel);
        action->setData(int(e.aktion));
        action->setEnabled(e.aktiv);
        // Copied for the lambda, because `e` refers to an entry of a temporary list that is gone
        // by the time of a click.
        const MenuAktion art = e.aktion;
        connect(action, &QAction::triggered, this, [this, art] { window_.ausfuehren(art); });
    }
    connect(menue_.get(), &QMenu::aboutToShow, this, &Tray::aktualisieren);
    connect(&softphone_, &Softphone::callsChanged, this, &Tray::aktualisieren);
    connect(&softphone_, &Softphone::nichtStoerenLokalChanged, this, &Tray::aktualisieren);
    connect(&softphone_, &Softphone::changed, this, &Tray::aktualisieren);
}

void Tray::zeigeSymbol()
{
    // A repeated call keeps the first icon and does not connect it twice.
    if (icon_) return;
    icon_ = new QSystemTrayIcon(anwendungsSymbol(), this);
    icon_->setToolTip(QStringLiteral("Zelvano Softphone"));
    icon_->setContextMenu(menue_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A context click is left out, since it opens the menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            window_.ausfuehren(MenuAktion::fensterZeigen);
        }
    });
    // Without a tray on this desktop the icon is never shown; the menu still exists.
    if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

// Defined here, where QMenu is a complete type, as the unique_ptr needs to delete it.
Tray::~Tray() = default;

void Tray::aktualisieren()
{
    // `actions()` includes the separators in the order they were added, so it lines up with the
    // entries the constructor went through.
    wendeAn(trayMenue(menuZustand(softphone_)), menue_->actions());
}

} // namespace kavoro
