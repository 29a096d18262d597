/*
 * Builds the item lists for the window's menus and the tray from plain values, without touching a
 * widget or the phone. Each call returns a fresh list; to follow a change of state, a caller
 * computes the list again and matches entries to its actions by their MenuAktion. The tray list is
 * derived from the "Telefon" list, so an item added there appears in the tray as well.
 */
#include "ui/shell/menu_model.h"

namespace kavoro {

namespace {

MenuEintrag eintrag(MenuAktion aktion, const QString &titel, QKeySequence kurzbefehl = {}, bool aktiv = true)
{
    return MenuEintrag{aktion, titel, std::move(kurzbefehl), aktiv};
}

// A default-constructed entry is already a divider, because MenuEintrag starts with
// MenuAktion::trenner and an empty title and shortcut.
MenuEintrag trenner()
{
    return MenuEintrag{};
}

} // namespace

QList<MenuEintrag> softphoneMenue()
{
    return {
        eintrag(MenuAktion::ueber, QStringLiteral("Ueber Zelvano Softphone")),
        // Updates come through the package manager; the item is there and never enabled.
        eintrag(MenuAktion::updatesSuchen, QStringLiteral("Nach Updates suchen ..."), {}, false),
        eintrag(MenuAktion::einstellungen, QStringLiteral("Einstellungen ..."), QKeySequence(Qt::CTRL | Qt::Key_Comma)),
        trenner(),
        eintrag(MenuAktion::beenden, QStringLiteral("Beenden"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
    };
}

// Titles that depend on the state name what a click will do: with do-not-disturb on, the item
// offers to turn it off. Hang-up and mute read different flags, so a call that is current but not
// active can be hung up but not muted. The muted flag counts only together with an active call;
// without one the title stays "Stumm".
QList<MenuEintrag> telefonMenue(const MenuZustand &zustand)
{
    return {
        eintrag(MenuAktion::telefon, QStringLiteral("Telefon"), QKeySequence(Qt::CTRL | Qt::Key_1)),
        eintrag(MenuAktion::anrufe, QStringLiteral("Anrufe"), QKeySequence(Qt::CTRL | Qt::Key_2)),
        eintrag(MenuAktion::telefonbuch, QStringLiteral("Telefonbuch"), QKeySequence(Qt::CTRL | Qt::Key_3)),
        eintrag(MenuAktion::rufweiterleitung, QStringLiteral("Rufweiterleitung"), QKeySequence(Qt::CTRL | Qt::Key_4)),
        trenner(),
        eintrag(MenuAktion::nichtStoeren,
                zustand.nichtStoeren ? QStringLiteral("Nicht stoeren aus") : QStringLiteral("Nicht stoeren ein"),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)),
        trenner(),
        eintrag(MenuAktion::protokoll, QStringLiteral("Protokoll"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)),
        eintrag(MenuAktion::anmelden, QStringLiteral("Bei Zelvano anmelden ...")),
        trenner(),
        eintrag(MenuAktion::auflegen, QStringLiteral("Auflegen"), QKeySequence(Qt::CTRL | Qt::Key_Escape),
                zustand.hatAktuellenAnruf),
        eintrag(MenuAktion::stumm,
                zustand.hatAktivenAnruf && zustand.aktiverAnrufStumm ? QStringLiteral("Stummschaltung aufheben")
                                                                     : QStringLiteral("Stumm"),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), zustand.hatAktivenAnruf),
    };
}

QList<MenuEintrag> trayMenue(const MenuZustand &zustand)
{
    // This is the function's own list, so the shortcuts cleared below stay intact in the window's
    // menu.
    QList<MenuEintrag> eintraege = telefonMenue(zustand);
    // The tray's items act without the keyboard; their shortcuts live in the window's menu.
    for (MenuEintrag &e : eintraege) e.kurzbefehl = QKeySequence();
    eintraege.append(trenner());
    eintraege.append(eintrag(MenuAktion::fensterZeigen, QStringLiteral("Fenster zeigen")));
    eintraege.append(eintrag(MenuAktion::beenden, QStringLiteral("Beenden")));
    return eintraege;
}

} // namespace kavoro
