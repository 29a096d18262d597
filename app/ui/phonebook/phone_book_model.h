#pragma once

// The phone book screen's texts and rules as plain functions over values, so that every
// rule can be checked without a window: section keys, the header's subtitle, the empty
// hint, the secondary line of a row and the label and text of a number in the detail.

#include "features/kontakt.h"
#include "features/kontaktbuch.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavoro {

// What the header reads of the contact book.
struct TelefonbuchKopfStand {
    Kontaktbuch::Zustand zustand = Kontaktbuch::Zustand::leer;
    std::optional<QString> fehler;
    // The whole book, not the search results.
    qsizetype anzahl = 0;
    std::optional<QDateTime> aktualisiertAm;
};

// "1 Kontakt", "n Kontakte", with " · Stand " and the time of the last load; or only the error
// text while the book is empty after a failed load.
QString telefonbuchUntertitel(const TelefonbuchKopfStand &stand);
// The reload button: enabled, and showing the arrow rather than the spinner, unless a load runs.
bool telefonbuchNeuLadenAktiv(Kontaktbuch::Zustand zustand);

struct TelefonbuchLeerhinweis {
    QString titel;
    // Empty: no text line.
    QString text;
};
// The hint shown instead of an empty result list.
TelefonbuchLeerhinweis telefonbuchLeerhinweis(const QString &suche, Kontaktbuch::Zustand zustand);

// The jump bar only helps while browsing the whole book and when there is something to jump.
bool sprungleisteSichtbar(const QString &suche, qsizetype abschnittAnzahl);

// Below a row's name: the primary number's display form, else the company, else "Keine Rufnummer".
QString kontaktZweiteZeile(const Kontakt &kontakt);

// The label of a number in the detail: its own label, else "Hauptnummer" or "Telefon".
QString rufnummerLabel(const KontaktRufnummer &nummer);
// The number in the detail: its display form, or the number as stored when it has none.
QString rufnummerText(const KontaktRufnummer &nummer);

// The text of a row's context-menu item for one number.
QString anrufenMenuText(const KontaktRufnummer &nummer);

} // namespace kavoro
