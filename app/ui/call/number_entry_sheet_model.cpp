/*
 * Holds the sheet's decisions as free functions without widgets, so that the rows, the field and
 * submit share one set of rules.
 */
#include "ui/call/number_entry_sheet_model.h"

#include "domain/phone_number.h"
#include "ui/call/call_model.h"

namespace kavoro {

QList<Kontakt> nummernVorschlaege(const QString &eingabe, const std::function<QList<Kontakt>(const QString &)> &search)
{
    if (eingabe.size() < 2 || !search) return {};
    // Cut here as well, so the limit of four holds however many contacts search returns.
    return search(eingabe).mid(0, kMaxVorschlaege);
}

QString vorschlagNummer(const Kontakt &kontakt)
{
    const auto primaer = kontakt.primaereRufnummer();
    return primaer ? angezeigteRufnummer(primaer->nummer) : QString();
}

QString vorschlagUebernehmen(const QString &eingabe, const Kontakt &kontakt)
{
    const auto primaer = kontakt.primaereRufnummer();
    return primaer ? primaer->nummer : eingabe;
}

QString nummerZumAbsenden(const QString &eingabe)
{
    return waehlbareZeichen(eingabe);
}

} // namespace kavoro
