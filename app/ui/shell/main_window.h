#pragma once

// The one window "main": the main view, the menus "Softphone" and "Telefon" with their
// shortcuts, titles and enabled states, and closing that only hides it.

#include "ui/shell/main_view.h"
#include "ui/shell/menu_model.h"

#include <QHash>
#include <QMainWindow>

class QAction;
class QMenu;

namespace kavoro {

class MainView;
class MenuRequests;
class Softphone;

// The state the menus are computed from.
MenuZustand menuZustand(const Softphone &softphone);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int standardBreite = 1120;
    static constexpr int standardHoehe = 780;

    MainWindow(Softphone &softphone, MenuRequests &menu, QWidget *parent = nullptr,
               MainView::Aufbau aufbau = MainView::Aufbau::ganz);
    ~MainWindow() override;

    MainView *mainView() const { return mainView_; }
    QAction *aktion(MenuAktion aktion) const { return aktionen_.value(int(aktion)); }

    // Shows the window (also from hidden or minimised), raises and activates it.
    void zeigen();
    // Carries out a menu item (of the menu bar or the tray).
    void ausfuehren(MenuAktion aktion);
    // Recomputes titles and enabled states.
    void aktualisiereMenues();

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMenu *baueMenue(const QString &titel, const QList<MenuEintrag> &eintraege);

    Softphone &softphone_;
    MenuRequests &menu_;
    MainView *mainView_ = nullptr;
    QHash<int, QAction *> aktionen_;
};

// Applies the items' titles and enabled states to the actions, which are found by the
// MenuAktion stored in their data.
void wendeAn(const QList<MenuEintrag> &eintraege, const QList<QAction *> &aktionen);

} // namespace kavoro
