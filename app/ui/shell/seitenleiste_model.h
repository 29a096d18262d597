#pragma once

// What the sidebar shows, as pure functions of a snapshot of the state it reads: the
// accessories of the area rows, the do-not-disturb status line, and the account area's
// colour, lines, spinner and click.

#include "domain/registration_state.h"
#include "engine/sip_settings.h"
#include "service/zelvano_phase.h"
#include "ui/shell/bereich.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavoro {

struct SeitenleisteZustand {
    // Calls: how many exist, and whether one rings.
    int anzahlAnrufe = 0;
    bool klingelt = false;
    // `VertretungManager.aktiveVertretung` is present.
    bool vertretungAktiv = false;

    // `Softphone.isNichtStoeren`, the effective state.
    bool nichtStoeren = false;
    // `PraesenzManager.praesenz.bis`, and whether the presence manager knows an extension.
    std::optional<QDateTime> praesenzBis;
    bool praesenzNebenstelle = false;
    // For the presence end time: one that has passed is not shown.
    QDateTime jetzt;

    ZelvanoPhase phase = ZelvanoPhase::signedOut();
    bool angemeldet = false;
    QString email;
    // The account's extension, if it has one: its number and display name.
    bool hatNebenstelle = false;
    QString nebenstelleNummer;
    std::optional<QString> nebenstelleAnzeigename;

    SipSettings settings;
    RegistrationState registration;
};

struct Zubehoer {
    enum class Art { keins, gruenerPunkt, orangerPunkt, anzahl };
    Art art = Art::keins;
    // Only for `anzahl`: the decimal number shown on the badge.
    QString text;

    bool operator==(const Zubehoer &other) const = default;
};

// The colours of the account's status dot, named as in the palette.
enum class StatusFarbe { gruen, orange, rot, grau };

enum class KontoAktion { anmeldungZeigen, einstellungenZeigen };

// The accessory of an area row: a ringing call's dot wins over the count of calls.
Zubehoer zubehoer(Bereich bereich, const SeitenleisteZustand &zustand);

// The do-not-disturb switch's line under its title.
QString nichtStoerenStatus(const SeitenleisteZustand &zustand);
// When the status line shows an end time: the moment it passes and the line must change.
std::optional<QDateTime> nichtStoerenStatusAblauf(const SeitenleisteZustand &zustand);

StatusFarbe statusFarbe(const SeitenleisteZustand &zustand);
QString kontoZeile(const SeitenleisteZustand &zustand);
QString anmeldeHinweis(const SeitenleisteZustand &zustand);
// The small spinner beside the account lines.
bool kontoSpinner(const SeitenleisteZustand &zustand);
KontoAktion kontoAktion(const SeitenleisteZustand &zustand);

} // namespace kavoro
