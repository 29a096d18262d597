/*
 * Derives from the offer of numbers which caller number a person can choose for outgoing calls,
 * whether a given choice still holds, and how the default is labelled. Without an offer only the
 * default remains, and it is valid in every case.
 */
#include "domain/ausgehende_rufnummer.h"

#include <algorithm>

namespace kavoro {

std::optional<AusgehendeRufnummernAngebot::Eintrag> AusgehendeRufnummernAngebot::standardEintrag() const
{
    // The first marked entry wins; an offer may also have none, and callers must handle that.
    for (const Eintrag &e : auswahl)
        if (e.standard) return e;
    return std::nullopt;
}

AusgehendeRufnummer AusgehendeRufnummer::rufnummerMit(const QString &phoneNumberId, const QString &rufnummer)
{
    AusgehendeRufnummer wahl(Art::Rufnummer);
    wahl.phoneNumberId_ = phoneNumberId;
    wahl.rufnummer_ = rufnummer;
    return wahl;
}

QList<AusgehendeRufnummer> AusgehendeRufnummer::auswahl(const std::optional<AusgehendeRufnummernAngebot> &angebot)
{
    // The default leads the list even without an offer, so the list is never empty.
    QList<AusgehendeRufnummer> choices{standard()};
    if (!angebot) return choices;
    // The standard entry is what `standard` already stands for.
    for (const auto &e : angebot->auswahl)
        if (!e.standard) choices.append(rufnummerMit(e.phoneNumberId, e.rufnummer));
    if (angebot->clirErlaubt) choices.append(anonym());
    return choices;
}

bool AusgehendeRufnummer::istGueltig(const AusgehendeRufnummer &wahl,
                                     const std::optional<AusgehendeRufnummernAngebot> &angebot)
{
    switch (wahl.art_) {
    case Art::Standard: return true;
    case Art::Anonym: return angebot && angebot->clirErlaubt;
    case Art::Rufnummer:
        // Only the identifier is compared, so a choice stays valid when the text of its number has
        // changed. The standard entry's identifier passes too, although auswahl() does not list it
        // separately.
        return angebot && std::any_of(angebot->auswahl.cbegin(), angebot->auswahl.cend(),
                                      [&](const auto &e) { return e.phoneNumberId == wahl.phoneNumberId_; });
    }
    return false;
}

QString AusgehendeRufnummer::standardBeschriftung(const std::optional<AusgehendeRufnummernAngebot> &angebot)
{
    if (!angebot) return QStringLiteral("Standard");
    const auto eintrag = angebot->standardEintrag();
    // A missing `nachStandort` counts as false. When it is true, the standard number is named only
    // as the fallback.
    if (angebot->nachStandort.value_or(false)) {
        if (eintrag) return QStringLiteral("Automatisch nach Standort (sonst ") + eintrag->rufnummer + u')';
        return QStringLiteral("Automatisch nach Standort");
    }
    if (eintrag) return QStringLiteral("Standard (") + eintrag->rufnummer + u')';
    return QStringLiteral("Standard");
}

size_t qHash(const AusgehendeRufnummer &wahl, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(wahl.art()), wahl.phoneNumberId(), wahl.rufnummer());
}

} // namespace kavoro
