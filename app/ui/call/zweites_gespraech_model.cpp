/*
 * Derives the row from the call, the contact and the call state; klingelt is set first and decides
 * status, symbol and buttons.
 */
#include "ui/call/zweites_gespraech_model.h"

namespace kavoro {

ZweitesGespraechZeile zweitesGespraechZeile(const ActiveCall &call, const std::optional<Kontakt> &kontakt,
                                            const std::optional<QString> &kontaktName, bool hasTwoConnectedCalls)
{
    ZweitesGespraechZeile zeile;
    zeile.klingelt = call.isRingingIncoming();
    zeile.name = kontaktName.value_or(call.displayName());
    zeile.status = zeile.klingelt ? QStringLiteral("Anklopfen") : call.statusText();
    if (kontakt) zeile.initialen = kontakt->initialen();
    zeile.avatarSymbol = zeile.klingelt ? QStringLiteral("phone.arrow.down.left") : QStringLiteral("pause.fill");
    zeile.zeigtAnnahme = zeile.klingelt;
    // A ringing call rules this out even if two connected calls are reported; connecting follows
    // the same condition.
    zeile.makelnAktiv = !zeile.klingelt && hasTwoConnectedCalls;
    zeile.verbindenAktiv = zeile.makelnAktiv;
    return zeile;
}

} // namespace kavoro
