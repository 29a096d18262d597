/*
 * Turns the raw values of a call into the texts and symbol names a call row shows, and extracts
 * the number for calling back. The functions keep no state; the detail line is put together from
 * the others.
 */
#include "ui/components/anruf_zeile_model.h"

#include "domain/phone_number.h"

#include <QLocale>
#include <QStringList>

namespace kavoro {

namespace {
const QString kTrenner = QStringLiteral(" \u00B7 ");
}

QString anrufArtSymbol(Anruflisteneintrag::Art art)
{
    switch (art) {
    case Anruflisteneintrag::Art::Eingehend: return QStringLiteral("phone.arrow.down.left");
    case Anruflisteneintrag::Art::Ausgehend: return QStringLiteral("phone.arrow.up.right");
    case Anruflisteneintrag::Art::Verpasst: return QStringLiteral("phone.arrow.down.left");
    // A rejected call has its own symbol, while a missed one shares the arrow of an incoming call.
    case Anruflisteneintrag::Art::Abgewiesen: return QStringLiteral("phone.down");
    }
    return {};
}

QString anrufArtText(Anruflisteneintrag::Art art)
{
    switch (art) {
    case Anruflisteneintrag::Art::Eingehend: return QStringLiteral("Eingehend");
    case Anruflisteneintrag::Art::Ausgehend: return QStringLiteral("Ausgehend");
    case Anruflisteneintrag::Art::Verpasst: return QStringLiteral("Verpasst");
    case Anruflisteneintrag::Art::Abgewiesen: return QStringLiteral("Abgewiesen");
    }
    return {};
}

QString anzeigeRufnummer(const QString &nummer)
{
    const std::optional<QString> normal = normalisiereRufnummer(nummer, QStringLiteral("49"));
    // An empty text stands for a number that cannot be normalised.
    if (!normal) return {};
    // "+4930123456" becomes "+49 30123456"; a bare "+49" stays as it is, without a trailing blank.
    if (normal->startsWith(QLatin1String("+49")) && normal->size() > 3) return QStringLiteral("+49 ") + normal->mid(3);
    return *normal;
}

QString dauerText(qint64 sekunden)
{
    // 59 gives "59 s", 65 gives "1 min 5 s". Hours are not split off: 3725 gives "62 min 5 s".
    if (sekunden < 60) return QString::number(sekunden) + QStringLiteral(" s");
    return QString::number(sekunden / 60) + QStringLiteral(" min ") + QString::number(sekunden % 60) +
           QStringLiteral(" s");
}

QString anrufDetailZeile(const Anruflisteneintrag &eintrag)
{
    QStringList teile{anrufArtText(eintrag.art)};
    // The number appears here only beside a name.
    if (eintrag.name) teile.append(anzeigeRufnummer(eintrag.nummer));
    if (eintrag.dauer > 0) teile.append(dauerText(eintrag.dauer));
    return teile.join(kTrenner);
}

QString anrufZeitText(const QDateTime &zeitpunkt, const QDateTime &jetzt)
{
    const QLocale locale(QLocale::German, QLocale::Germany);
    const QDateTime lokal = zeitpunkt.toLocalTime();
    const QDate heute = jetzt.toLocalTime().date();
    if (lokal.date() == heute) return locale.toString(lokal.time(), QStringLiteral("HH:mm"));
    // Calendar days count, not 24 hours: at 00:10 a call from 23:50 is already "Gestern".
    if (lokal.date() == heute.addDays(-1)) return QStringLiteral("Gestern");
    return locale.toString(lokal.date(), QStringLiteral("d. MMM"));
}

std::optional<QString> rueckrufNummer(const QString &nummer)
{
    const QString waehlbar = waehlbareZeichen(nummer);
    // Nothing dialable is reported as no value, so callers never receive an empty number.
    if (waehlbar.isEmpty()) return std::nullopt;
    return waehlbar;
}

} // namespace kavoro
