#pragma once

// The items of the menus (the application menu "Softphone", the "Telefon" menu and the
// tray menu): titles, shortcuts and enabled states as pure functions of the state they read.

#include <QKeySequence>
#include <QList>
#include <QString>

namespace kavoro {

enum class MenuAktion {
    ueber,
    updatesSuchen,
    einstellungen,
    beenden,
    telefon,
    anrufe,
    telefonbuch,
    rufweiterleitung,
    nichtStoeren,
    protokoll,
    anmelden,
    auflegen,
    stumm,
    fensterZeigen,
    trenner,
};

struct MenuZustand {
    // `Softphone.isNichtStoeren`, the effective state.
    bool nichtStoeren = false;
    // `Softphone.currentCall` gives a call.
    bool hatAktuellenAnruf = false;
    // `Softphone.activeCall` gives a call, and whether that call is muted.
    bool hatAktivenAnruf = false;
    bool aktiverAnrufStumm = false;
};

struct MenuEintrag {
    MenuAktion aktion = MenuAktion::trenner;
    QString titel;
    QKeySequence kurzbefehl;
    bool aktiv = true;

    bool operator==(const MenuEintrag &other) const = default;
};

// "Softphone": about, the (always disabled) update check, settings, quit.
QList<MenuEintrag> softphoneMenue();
// "Telefon": the four areas, do-not-disturb, log, sign-in, hang-up and mute, with dividers.
QList<MenuEintrag> telefonMenue(const MenuZustand &zustand);
// The tray: the "Telefon" menu's items, then "Fenster zeigen" and "Beenden".
QList<MenuEintrag> trayMenue(const MenuZustand &zustand);

} // namespace kavoro
