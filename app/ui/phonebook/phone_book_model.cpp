#include "ui/phonebook/phone_book_model.h"

#include "features/feature_text.h"
#include "ui/components/anruf_zeile_model.h"

#include <QLocale>

namespace kavoro {

namespace {

char32_t firstCodePoint(const QString &text)
{
    if (text.isEmpty()) return 0;
    if (text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

// The text without combining marks after canonical decomposition: "É" becomes "E", "Ё" "Е".
QString ohneDiakritika(const QString &text)
{
    const QString zerlegt = text.normalized(QString::NormalizationForm_D);
    QString ohne;
    ohne.reserve(zerlegt.size());
    for (qsizetype i = 0; i < zerlegt.size(); ++i) {
        const QChar::Category kategorie = zerlegt.at(i).category();
        if (kategorie == QChar::Mark_NonSpacing || kategorie == QChar::Mark_SpacingCombining ||
            kategorie == QChar::Mark_Enclosing)
            continue;
        ohne.append(zerlegt.at(i));
    }
    return ohne.normalized(QString::NormalizationForm_C);
}

QString datumUndZeit(const QDateTime &zeit)
{
    const QLocale deutsch(QLocale::German, QLocale::Germany);
    const QDateTime lokal = zeit.toLocalTime();
    return deutsch.toString(lokal.date(), QStringLiteral("d. MMM yyyy")) + QStringLiteral(", ") +
           deutsch.toString(lokal.time(), QStringLiteral("HH:mm"));
}

} // namespace

QString abschnittSchluessel(const QString &sortierSchluessel)
{
    static const QString raute = QStringLiteral("#");
    const QString erstes = firstCharacter(sortierSchluessel);
    if (erstes.isEmpty() || !QChar::isLetter(firstCodePoint(erstes))) return raute;
    const QString gefaltet = firstCharacter(upperCased(ohneDiakritika(erstes)));
    return gefaltet.isEmpty() ? raute : gefaltet;
}

QString telefonbuchUntertitel(const TelefonbuchKopfStand &stand)
{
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
    return suche.isEmpty() && abschnittAnzahl >= 5;
}

QString kontaktZweiteZeile(const Kontakt &kontakt)
{
    if (const auto primaer = kontakt.primaereRufnummer()) {
        const QString anzeige = anzeigeRufnummer(primaer->nummer);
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
