/*
 * Turns one snapshot of call, presence and account state into the texts, colours and click target
 * of the sidebar. The functions keep nothing between calls and take the current time from the
 * snapshot's `jetzt`, not from the clock. The status dot and the hint look at the sign-in phase
 * first and turn to the SIP registration where the phase leaves the answer open. The order of the
 * checks is the priority of the states, so moving one changes which state wins.
 */
#include "ui/shell/seitenleiste_model.h"

#include "ui/shell/main_view_model.h"

namespace kavoro {

namespace {

constexpr auto kAbgelaufen = "Zelvano-Anmeldung abgelaufen, klicken zum Anmelden";

// An end time is shown while it lies ahead; at the very minute it is reached it still counts.
bool endeSichtbar(const SeitenleisteZustand &zustand)
{
    // The negated less-than keeps equality visible: an end of 18:00:00.000 still shows when
    // `jetzt` is 18:00:00.000 and is gone at 18:00:00.001. An empty optional stops the test before
    // it is dereferenced.
    return zustand.praesenzBis && !(*zustand.praesenzBis < zustand.jetzt);
}

} // namespace

Zubehoer zubehoer(Bereich bereich, const SeitenleisteZustand &zustand)
{
    switch (bereich) {
    case Bereich::telefon:
        if (zustand.klingelt) return {Zubehoer::Art::gruenerPunkt, {}};
        // With no calls the row stays bare instead of showing a "0".
        if (zustand.anzahlAnrufe > 0) return {Zubehoer::Art::anzahl, QString::number(zustand.anzahlAnrufe)};
        return {};
    case Bereich::rufweiterleitung:
        if (zustand.vertretungAktiv) return {Zubehoer::Art::orangerPunkt, {}};
        return {};
    case Bereich::anrufe:
    case Bereich::telefonbuch:
    case Bereich::einstellungen: return {};
    }
    return {};
}

QString nichtStoerenStatus(const SeitenleisteZustand &zustand)
{
    // Tested first, so an end time still in the snapshot does not appear while do-not-disturb is
    // off.
    if (!zustand.nichtStoeren) return QStringLiteral("Eingehende Anrufe klingeln");
    if (endeSichtbar(zustand)) {
        // Converted to local time before formatting: 16:30 UTC reads "bis 18:30" in a zone two
        // hours ahead.
        return QStringLiteral("bis ") + zustand.praesenzBis->toLocalTime().toString(QStringLiteral("HH:mm"));
    }
    if (zustand.praesenzNebenstelle) return QStringLiteral("Anrufe gehen an die Vermittlung");
    return QStringLiteral("Anrufe werden abgewiesen");
}

std::optional<QDateTime> nichtStoerenStatusAblauf(const SeitenleisteZustand &zustand)
{
    // These are the conditions under which nichtStoerenStatus prints an end time; keep both in
    // step, or the line is redrawn at the wrong moment or stays stale.
    if (!zustand.nichtStoeren || !endeSichtbar(zustand)) return std::nullopt;
    // The line changes once the end lies in the past, one millisecond after it.
    return zustand.praesenzBis->addMSecs(1);
}

StatusFarbe statusFarbe(const SeitenleisteZustand &zustand)
{
    using K = ZelvanoPhase::Kind;
    // The phase outranks the registration: a blocked account is red even while SIP is registered.
    switch (zustand.phase.kind()) {
    case K::Blocked: return StatusFarbe::rot;
    case K::WartetAufFreigabe:
    case K::SigningIn:
    case K::Provisioning:
    case K::SessionExpired: return StatusFarbe::orange;
    case K::SignedOut:
    case K::Ready: break;
    }
    switch (zustand.registration.kind()) {
    case RegistrationState::Case::Registered: return StatusFarbe::gruen;
    case RegistrationState::Case::Registering: return StatusFarbe::orange;
    case RegistrationState::Case::Unregistered: return StatusFarbe::grau;
    case RegistrationState::Case::Failed: return StatusFarbe::rot;
    }
    return StatusFarbe::grau;
}

QString kontoZeile(const SeitenleisteZustand &zustand)
{
    // An extension names the line only when the SIP settings came from it; with another source,
    // complete settings show as user@domain.
    if (zustand.hatNebenstelle && zustand.settings.source == SipSettingsSource::Zelvano) {
        // An empty display name counts as none, so extension 12 reads "Nebenstelle 12".
        if (zustand.nebenstelleAnzeigename && !zustand.nebenstelleAnzeigename->isEmpty()) {
            return *zustand.nebenstelleAnzeigename;
        }
        return QStringLiteral("Nebenstelle ") + zustand.nebenstelleNummer;
    }
    if (zustand.settings.isComplete()) return zustand.settings.user + QLatin1Char('@') + zustand.settings.domain;
    if (zustand.angemeldet) return zustand.email;
    return QStringLiteral("Nicht angemeldet");
}

QString anmeldeHinweis(const SeitenleisteZustand &zustand)
{
    using K = ZelvanoPhase::Kind;
    const bool komplett = zustand.settings.isComplete();
    switch (zustand.phase.kind()) {
    case K::WartetAufFreigabe: return QStringLiteral("Warte auf Freigabe im Zelvano-Dashboard ...");
    case K::Blocked: return zustand.phase.reason();
    case K::SignedOut:
    // Complete settings show their registration even when signed out, since SIP can be set up
    // without signing in.
    case K::Ready: return komplett ? zustand.registration.statusText() : QStringLiteral("Mit Zelvano anmelden");
    case K::SigningIn: return QStringLiteral("Anmeldung bei Zelvano ...");
    case K::Provisioning: return QStringLiteral("Nebenstelle wird eingerichtet ...");
    case K::SessionExpired:
        // Both facts matter here: the registration state, in lower case because it follows "SIP ",
        // and the expired sign-in.
        if (komplett) {
            return QStringLiteral("SIP ") + zustand.registration.statusText().toLower() + QStringLiteral(" - ") +
                   QLatin1String(kAbgelaufen);
        }
        return QLatin1String(kAbgelaufen);
    }
    return {};
}

bool kontoSpinner(const SeitenleisteZustand &zustand)
{
    return istBeschaeftigt(zustand.phase.kind());
}

KontoAktion kontoAktion(const SeitenleisteZustand &zustand)
{
    // Must precede the settings check: otherwise complete settings would open the settings page
    // although the hint says to click to sign in.
    if (zustand.phase.kind() == ZelvanoPhase::Kind::SessionExpired) return KontoAktion::anmeldungZeigen;
    if (zustand.settings.isComplete() || zustand.angemeldet) return KontoAktion::einstellungenZeigen;
    return KontoAktion::anmeldungZeigen;
}

} // namespace kavoro
