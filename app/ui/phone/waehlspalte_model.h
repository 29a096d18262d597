#pragma once

// The dial column's rules: the call button's title and enabling, the caller-ID picker's
// entries and its fall-back, and the contact line under the number.

#include "domain/ausgehende_rufnummer.h"
#include "domain/registration_state.h"
#include "engine/sip_settings.h"

#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

// "Anrufen" while registered, else the registration's status text.
QString anrufTasteTitel(const RegistrationState &registration);

// At least one dialable character, registered, and room for another call.
bool kannWaehlen(const QString &nummer, const RegistrationState &registration, bool canPlaceCall);

struct AnruferAuswahlEintrag {
    AusgehendeRufnummer wahl;
    QString text;

    bool operator==(const AnruferAuswahlEintrag &) const = default;
};

// The picker's entries; empty when the picker is hidden (settings not from the service,
// or fewer than two choices), and a 22 high spacer takes its place.
QList<AnruferAuswahlEintrag> anruferAuswahl(SipSettingsSource quelle,
                                            const std::optional<AusgehendeRufnummernAngebot> &angebot);

// The selection after the entries changed while the picker is shown: the standard choice
// when the current one is no longer offered, else none (nothing to change). A picker that
// disappears changes nothing either.
std::optional<AusgehendeRufnummer> auswahlNachWechsel(const AusgehendeRufnummer &aktuell,
                                                      const QList<AnruferAuswahlEintrag> &eintraege);

// The dial field's text as it will be dialled and read: without control and format
// characters (categories Cc and Cf: right-to-left overrides, zero-width spaces and the
// like), which are invisible or turn the shown text around but never dial anything.
QString waehlfeldText(const QString &text);

// `text` with the spaces inside phone numbers made non-breaking (a space between a digit or
// "+" and a digit, or inside parentheses around a number), so that a wrapped line never
// splits a number.
QString nummernZusammenhalten(const QString &text);

// The contact's name for a non-empty number, else a single space that keeps the line's height.
QString kontaktZeile(const QString &nummer, const std::optional<QString> &kontaktName);

} // namespace kavoro
