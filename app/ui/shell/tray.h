#pragma once

// The tray icon, where the desktop has a tray: activating it shows the window; its menu
// carries the "Telefon" menu's items plus "Fenster zeigen" and "Beenden".

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kavoro {

class MainWindow;
class Softphone;

class Tray : public QObject {
    Q_OBJECT
public:
    Tray(Softphone &softphone, MainWindow &window, QObject *parent = nullptr);
    ~Tray() override;

    QMenu *menue() const { return menue_.get(); }
    void aktualisieren();
    // Puts the icon up. The icon asks the desktop for its tray (over D-Bus or X), which waits
    // for answers, and draws the app icon: the shell does it after the window's first frame.
    void zeigeSymbol();

private:
    Softphone &softphone_;
    MainWindow &window_;
    // A context menu has no parent widget; the tray owns it.
    std::unique_ptr<QMenu> menue_;
    QSystemTrayIcon *icon_ = nullptr;
};

} // namespace kavoro
