#pragma once

// The readiness card of the phone screen: can the user be reached and call out, which
// extension this computer is, whether do-not-disturb or a substitution is on. Each value
// is the first match of its table over a plain snapshot.

#include "domain/registration_state.h"
#include "engine/sip_settings.h"
#include "features/praesenz.h"
#include "service/provisioning.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

// The palette colours the card uses; the widget maps them to Farbpalette.
enum class BereitschaftsFarbe { Gruen, Orange, Rot, Lila, Grau };

struct BereitschaftsLage {
    bool nichtStoeren = false;  // Softphone::isNichtStoeren
    bool kontoGesperrt = false; // the account's phase is blocked, whatever its text
    RegistrationState registration;
    SipSettings settings;
    std::optional<SoftphoneProvisioning::Nebenstelle> nebenstelle;
    std::optional<QString> aktiveVertretung; // the name of the active substitution
};

struct BereitschaftsKapsel {
    QString text;
    BereitschaftsFarbe farbe = BereitschaftsFarbe::Grau;
    QString symbol;

    bool operator==(const BereitschaftsKapsel &) const = default;
};

QString bereitschaftsSymbol(const BereitschaftsLage &lage);
// A blocked account is red while symbol and text still follow the registration.
BereitschaftsFarbe bereitschaftsFarbe(const BereitschaftsLage &lage);
QString bereitschaftsText(const BereitschaftsLage &lage);
QString nebenstellenZeile(const BereitschaftsLage &lage);
QList<BereitschaftsKapsel> bereitschaftsKapseln(const BereitschaftsLage &lage);

// When the card must be drawn again without any other change: the end time of a presence
// other than available that still lies ahead of `jetzt` (the do-not-disturb state it causes
// ends then); none for an open-ended or past one.
std::optional<QDateTime> bereitschaftsAblauf(PraesenzStatus status, const std::optional<QDateTime> &bis,
                                             const QDateTime &jetzt);

} // namespace kavoro
