/*
 * Computes what the call list shows from a list and a point in time passed in, and keeps no state.
 * gefiltert narrows the list, tagesAbschnitte splits a list into runs by the title that tagesTitel
 * gives each entry, and naechsterTageswechsel tells when those titles go out of date. List order
 * is kept throughout; nothing is sorted.
 */
#include "ui/calllist/call_list_model.h"

#include "ui/components/anruf_zeile_model.h"

#include <QLocale>

namespace kavoro::anrufe {

QString filterTitel(Filter filter)
{
    return filter == Filter::Alle ? QStringLiteral("Alle") : QStringLiteral("Verpasst");
}

QList<Anruflisteneintrag> gefiltert(const QList<Anruflisteneintrag> &liste, Filter filter)
{
    if (filter == Filter::Alle) return liste;
    QList<Anruflisteneintrag> out;
    for (const Anruflisteneintrag &eintrag : liste) {
        if (eintrag.art == Anruflisteneintrag::Art::Verpasst || eintrag.art == Anruflisteneintrag::Art::Abgewiesen)
            out.append(eintrag);
    }
    return out;
}

QString tagesTitel(const QDateTime &zeitpunkt, const QDateTime &jetzt)
{
    const QDate tag = zeitpunkt.toLocalTime().date();
    const QDate heute = jetzt.toLocalTime().date();
    if (tag == heute) return QStringLiteral("Heute");
    // Calendar days are compared, not hours: a call at 23:59 is already "Gestern" at 00:01.
    if (tag == heute.addDays(-1)) return QStringLiteral("Gestern");
    // The title is German whatever the system's language.
    return QLocale(QLocale::German, QLocale::Germany).toString(tag, QStringLiteral("dddd, d. MMMM"));
}

QDateTime naechsterTageswechsel(const QDateTime &jetzt)
{
    const QDate morgen = jetzt.toLocalTime().date().addDays(1);
    // A day that begins in a gap of the time zone (a clock set forward at midnight) begins at
    // its first valid moment.
    return morgen.startOfDay().toUTC();
}

QList<Tagesgruppe> tagesAbschnitte(const QList<Anruflisteneintrag> &liste, const QDateTime &jetzt)
{
    QList<Tagesgruppe> out;
    for (const Anruflisteneintrag &eintrag : liste) {
        const QString titel = tagesTitel(eintrag.zeitpunkt, jetzt);
        // Only the last group is looked at, so the titles Heute, Gestern, Heute give three groups
        // with the keys Heute#0, Gestern#1 and Heute#2.
        if (!out.isEmpty() && out.last().titel == titel) {
            out.last().eintraege.append(eintrag);
            continue;
        }
        // The position keeps two runs of the same day apart.
        out.append({titel, titel + QLatin1Char('#') + QString::number(out.size()), {eintrag}});
    }
    return out;
}

Leerhinweis leerhinweis(Filter filter)
{
    const QString text = QStringLiteral("Die Liste wird nur auf diesem Computer gefuehrt und beim Abmelden geleert.");
    if (filter == Filter::Alle) return {QStringLiteral("clock"), QStringLiteral("Noch keine Anrufe"), text};
    return {QStringLiteral("phone.arrow.down.left"), QStringLiteral("Keine verpassten Anrufe"), text};
}

bool leerenEnabled(const QList<Anruflisteneintrag> &liste)
{
    return !liste.isEmpty();
}

bool kannAnrufen(const Anruflisteneintrag &eintrag)
{
    // An entry counts as callable when rueckrufNummer yields a number for it.
    return rueckrufNummer(eintrag.nummer).has_value();
}

} // namespace kavoro::anrufe
