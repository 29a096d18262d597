/*
 * Derives what the settings screen shows from plain values: account phase, registration, SIP
 * settings and device lists. For the account, one function decides between a bare sign-in button
 * and full rows, and calls the helpers for extension, devices and status line. The two shape
 * comparisons tell the screen whether a new result fits the existing widgets or needs new ones.
 * Nothing is kept between calls.
 */
#include "ui/settings/settings_model.h"

#include <QLocale>

namespace kavoro::einstellungen {

namespace {
using Kind = ZelvanoPhase::Kind;
}

// Renewing and signing out are both disabled in these phases, the same three for which the status
// line shows progress.
bool istBeschaeftigt(const ZelvanoPhase &phase)
{
    const Kind kind = phase.kind();
    return kind == Kind::WartetAufFreigabe || kind == Kind::SigningIn || kind == Kind::Provisioning;
}

QString provisioniertText(const QDateTime &at)
{
    const QLocale locale(QLocale::German, QLocale::Germany);
    // Converted before the date is taken, as the day can change: 23:30 UTC is 00:30 the next day
    // at UTC+1.
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d. MMM yyyy")) + QStringLiteral(", ") +
           locale.toString(local.time(), QStringLiteral("HH:mm"));
}

StatusZeile statusZeile(const ZelvanoPhase &phase, const std::optional<QDateTime> &lastProvisionedAt)
{
    switch (phase.kind()) {
    case Kind::WartetAufFreigabe:
    case Kind::SigningIn:
    case Kind::Provisioning: return {StatusZeile::Art::Einrichten, QStringLiteral("Nebenstelle wird eingerichtet ...")};
    case Kind::Blocked: return {StatusZeile::Art::Gesperrt, phase.reason()};
    case Kind::SignedOut: return {};
    case Kind::Ready:
        if (!lastProvisionedAt) return {};
        return {StatusZeile::Art::Provisioniert, provisioniertText(*lastProvisionedAt)};
    case Kind::SessionExpired:
        return {StatusZeile::Art::Abgelaufen, QStringLiteral("Anmeldung abgelaufen - bitte neu anmelden.")};
    }
    return {};
}

QString geraeteAktiv(const QList<SoftphoneProvisioning::Geraet> &geraete)
{
    qsizetype aktiv = 0;
    for (const SoftphoneProvisioning::Geraet &geraet : geraete)
        if (geraet.status == QLatin1String("aktiv")) ++aktiv;
    return QString::number(aktiv) + QStringLiteral(" aktiv");
}

Wertzeile nebenstelleZeile(const SoftphoneProvisioning::Nebenstelle &nebenstelle)
{
    // Extension 12 with number 555012 gives "12 · 555012"; without a number it is just "12".
    QString zweite = nebenstelle.nebenstelle;
    if (nebenstelle.rufnummer) zweite += QStringLiteral(" · ") + *nebenstelle.rufnummer;
    return {QStringLiteral("Nebenstelle"), nebenstelle.bezeichnung(), zweite};
}

KontoAnzeige kontoAnzeige(const KontoStand &stand)
{
    KontoAnzeige out;
    // An expired session keeps the rows even when signedIn is false: the footer shows, nurAnmelden
    // stays false and neuAnmelden becomes true. Signed out in another phase, the function returns
    // early with no rows and both actions disabled.
    const bool abgelaufen = stand.phase.kind() == Kind::SessionExpired;
    out.fusszeile = !stand.signedIn;
    out.nurAnmelden = !stand.signedIn && !abgelaufen;
    if (out.nurAnmelden) return out;

    out.zeilen.append({QStringLiteral("Konto"), stand.email.value_or(QStringLiteral("-")), {}});
    if (stand.status && stand.status->nebenstelle) {
        const SoftphoneProvisioning::Nebenstelle &nst = *stand.status->nebenstelle;
        out.zeilen.append(nebenstelleZeile(nst));
        out.zeilen.append({QStringLiteral("Nebenstellen-Status"), nst.status, {}});
        if (nst.mobilFlat) out.zeilen.append({QStringLiteral("Tarif"), QStringLiteral("mit Mobil-Flat"), {}});
    }
    if (stand.status) out.zeilen.append({QStringLiteral("Geraete"), geraeteAktiv(stand.status->geraete), {}});
    out.statusZeile = statusZeile(stand.phase, stand.lastProvisionedAt);
    out.neuAnmelden = abgelaufen;
    out.erneuernEnabled = !istBeschaeftigt(stand.phase);
    out.abmeldenEnabled = !istBeschaeftigt(stand.phase);
    return out;
}

QString stackLabel()
{
    // The stack beneath the bridge is liblinphone, whatever the bridge's event keys say.
    return QStringLiteral("liblinphone");
}

QList<Wertzeile> infoZeilen(const InfoStand &stand)
{
    QList<Wertzeile> out;
    out.append({QStringLiteral("Version"), stand.appVersion, {}});
    out.append({stackLabel(), stand.stackVersion, {}});
    out.append({QStringLiteral("SIP-Status"), stand.registration.statusText(), {}});
    // This row makes the list five long instead of four, so the screen rebuilds the section when
    // it appears or goes.
    if (stand.settings.isComplete())
        out.append({QStringLiteral("SIP-Konto"), stand.settings.user + QLatin1Char('@') + stand.settings.domain, {}});
    out.append({QStringLiteral("Geraete-Kennung"), stand.geraeteId.left(8), {}});
    return out;
}

QList<Geraetewahl> geraeteWahl(const QList<SipAudioDevice> &devices, Richtung richtung)
{
    // The default comes first and has no name, so index 0 exists even without devices and the
    // screen can fall back to it. A headset with one input and two outputs appears in both
    // directions.
    QList<Geraetewahl> out{{QStringLiteral("Systemstandard"), std::nullopt}};
    for (const SipAudioDevice &device : devices) {
        const qint64 anzahl = richtung == Richtung::Eingabe ? device.inputCount : device.outputCount;
        if (anzahl > 0) out.append({device.name, device.name});
    }
    return out;
}

bool gleicheGestalt(const QList<Wertzeile> &alt, const QList<Wertzeile> &neu)
{
    if (alt.size() != neu.size()) return false;
    for (qsizetype i = 0; i < alt.size(); ++i) {
        // Values may differ, but labels must match in order, because the screen finds each
        // existing row by its label.
        if (alt.at(i).label != neu.at(i).label) return false;
        if (alt.at(i).zweiteZeile.isEmpty() != neu.at(i).zweiteZeile.isEmpty()) return false;
    }
    return true;
}

bool gleicheGestalt(const KontoAnzeige &alt, const KontoAnzeige &neu)
{
    // The enabled flags, the footer and the status text are not compared, since the screen can
    // update them in place.
    return alt.nurAnmelden == neu.nurAnmelden && alt.neuAnmelden == neu.neuAnmelden &&
           alt.statusZeile.art == neu.statusZeile.art && gleicheGestalt(alt.zeilen, neu.zeilen);
}

} // namespace kavoro::einstellungen
