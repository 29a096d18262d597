/*
 * Turns one snapshot of the phone's state into what the readiness card shows: symbol, colour,
 * texts and chips, plus the moment of its next timed redraw. The functions share no state and do
 * not call each other. Symbol, colour and main text match because each tests do-not-disturb before
 * the registration, so that order has to change in all three together.
 */
#include "ui/phone/bereitschaft_model.h"

#include "ui/components/anruf_zeile_model.h"

#include <QStringList>

namespace kavoro {

using Fall = RegistrationState::Case;

QString bereitschaftsSymbol(const BereitschaftsLage &lage)
{
    if (lage.nichtStoeren) return QStringLiteral("moon.fill");
    switch (lage.registration.kind()) {
    case Fall::Unregistered: return QStringLiteral("phone.down.fill");
    case Fall::Registering: return QStringLiteral("antenna.radiowaves.left.and.right");
    case Fall::Registered: return QStringLiteral("phone.fill");
    case Fall::Failed: return QStringLiteral("exclamationmark.triangle.fill");
    }
    // Reached only by a kind outside the four cases; without a default label the compiler can warn
    // when a new one is not handled.
    return {};
}

BereitschaftsFarbe bereitschaftsFarbe(const BereitschaftsLage &lage)
{
    if (lage.nichtStoeren) return BereitschaftsFarbe::Lila;
    // Ahead of the registration, so a blocked account that is still registered shows red instead
    // of green.
    if (lage.kontoGesperrt) return BereitschaftsFarbe::Rot;
    switch (lage.registration.kind()) {
    case Fall::Unregistered: return BereitschaftsFarbe::Grau;
    case Fall::Registering: return BereitschaftsFarbe::Orange;
    case Fall::Registered: return BereitschaftsFarbe::Gruen;
    case Fall::Failed: return BereitschaftsFarbe::Rot;
    }
    return BereitschaftsFarbe::Grau;
}

QString bereitschaftsText(const BereitschaftsLage &lage)
{
    if (lage.nichtStoeren) return QStringLiteral("Nicht stoeren");
    switch (lage.registration.kind()) {
    case Fall::Unregistered:
        return lage.settings.isComplete() ? QStringLiteral("Abgemeldet") : QStringLiteral("Kein Zugang");
    case Fall::Registering: return QStringLiteral("Verbinde ...");
    case Fall::Registered: return QStringLiteral("Bereit");
    case Fall::Failed: return QStringLiteral("Nicht erreichbar");
    }
    return {};
}

QString nebenstellenZeile(const BereitschaftsLage &lage)
{
    QStringList teile;
    // A known extension counts only while the settings come from Zelvano; with any other source
    // the line shows user@domain.
    if (lage.nebenstelle && lage.settings.source == SipSettingsSource::Zelvano) {
        teile.append(lage.nebenstelle->bezeichnung());
        // A wrapping line never breaks inside the number: its spaces do not break.
        if (lage.nebenstelle->rufnummer)
            teile.append(anzeigeRufnummer(*lage.nebenstelle->rufnummer).replace(u' ', QChar(0x00A0)));
    } else if (lage.settings.isComplete()) {
        teile.append(lage.settings.user + u'@' + lage.settings.domain);
    } else {
        teile.append(QStringLiteral("In den Einstellungen mit Zelvano anmelden"));
    }
    // Added to whichever part was chosen above, so code 403 with reason Forbidden gives
    // "user@domain · 403 Forbidden".
    if (lage.registration.kind() == Fall::Failed)
        teile.append(QString::number(lage.registration.code()) + u' ' + lage.registration.reason());
    return teile.join(QStringLiteral(" \u00B7 "));
}

QList<BereitschaftsKapsel> bereitschaftsKapseln(const BereitschaftsLage &lage)
{
    QList<BereitschaftsKapsel> kapseln;
    if (lage.nichtStoeren)
        kapseln.append({QStringLiteral("Nicht stoeren"), BereitschaftsFarbe::Lila, QStringLiteral("moon.fill")});
    // Independent of do-not-disturb: both chips can appear, that one first, or none.
    if (lage.aktiveVertretung)
        kapseln.append({QStringLiteral("Vertretung: ") + *lage.aktiveVertretung, BereitschaftsFarbe::Orange,
                        QStringLiteral("arrow.triangle.branch")});
    return kapseln;
}

std::optional<QDateTime> bereitschaftsAblauf(PraesenzStatus status, const std::optional<QDateTime> &bis,
                                             const QDateTime &jetzt)
{
    // The strict comparison ends the redraw chain: for an end at 12:00:00.000 the card's timer
    // fires at .001 or later, gets nothing here and is not set again.
    if (status == PraesenzStatus::verfuegbar || !bis || !(jetzt < *bis)) return std::nullopt;
    return bis;
}

} // namespace kavoro
