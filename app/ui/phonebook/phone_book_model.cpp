/*
 * Turns contact book state, search text and contacts into the German texts and yes/no rules that
 * the phone book screen shows. Each function works on its arguments alone and keeps nothing
 * between calls, so the order of calls does not matter. The screen asks again for subtitle, empty
 * hint and jump bar whenever the book changes.
 */
#include "ui/phonebook/phone_book_model.h"

#include "features/feature_text.h"
#include "ui/components/anruf_zeile_model.h"

#include <QLocale>

namespace kavoro {

namespace {

QString datumUndZeit(const QDateTime &zeit)
{
    const QLocale deutsch(QLocale::German, QLocale::Germany);
    const QDateTime lokal = zeit.toLocalTime();
    return deutsch.toString(lokal.date(), QStringLiteral("d. MMM yyyy")) + QStringLiteral(", ") +
           deutsch.toString(lokal.time(), QStringLiteral("HH:mm"));
}

} // namespace

QString telefonbuchUntertitel(const TelefonbuchKopfStand &stand)
{
    // Both conditions are needed: a failed state without a text falls through to the count, and an
    // error text is ignored in other states.
    if (stand.zustand == Kontaktbuch::Zustand::fehler && stand.fehler) return *stand.fehler;
    QString text =
        stand.anzahl == 1 ? QStringLiteral("1 Kontakt") : QString::number(stand.anzahl) + QStringLiteral(" Kontakte");
    if (stand.aktualisiertAm) text += QStringLiteral(" \u00B7 Stand ") + datumUndZeit(*stand.aktualisiertAm);
    return text;
}

bool telefonbuchNeuLadenAktiv(Kontaktbuch::Zustand zustand)
{
    return zustand != Kontaktbuch::Zustand::laedt;
}

TelefonbuchLeerhinweis telefonbuchLeerhinweis(const QString &suche, Kontaktbuch::Zustand zustand)
{
    if (!suche.isEmpty()) return {QStringLiteral("Keine Treffer"), QString()};
    if (zustand == Kontaktbuch::Zustand::laedt)
        return {QStringLiteral("Keine Kontakte"), QStringLiteral("Kontakte werden geladen ...")};
    return {QStringLiteral("Keine Kontakte"), QString()};
}

bool sprungleisteSichtbar(const QString &suche, qsizetype abschnittAnzahl)
{
    // Four sections show no jump bar, five do, and typed text hides it however many sections
    // remain.
    return suche.isEmpty() && abschnittAnzahl >= 5;
}

QString kontaktZweiteZeile(const Kontakt &kontakt)
{
    if (const auto primaer = kontakt.primaereRufnummer()) {
        const QString anzeige = anzeigeRufnummer(primaer->nummer);
        // A primary number with an empty display form falls through to the company instead of
        // leaving the line blank.
        if (!anzeige.isEmpty()) return anzeige;
    }
    if (const auto firma = kontakt.firmaZusatz()) return *firma;
    return QStringLiteral("Keine Rufnummer");
}

QString rufnummerLabel(const KontaktRufnummer &nummer)
{
    if (!nummer.label.isEmpty()) return nummer.label;
    return nummer.primaer ? QStringLiteral("Hauptnummer") : QStringLiteral("Telefon");
}

QString rufnummerText(const KontaktRufnummer &nummer)
{
    const QString anzeige = anzeigeRufnummer(nummer.nummer);
    return anzeige.isEmpty() ? nummer.nummer : anzeige;
}

QString anrufenMenuText(const KontaktRufnummer &nummer)
{
    return QStringLiteral("Anrufen: ") + anzeigeRufnummer(nummer.nummer);
}

} // namespace kavoro
