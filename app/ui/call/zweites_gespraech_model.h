#pragma once

// What the row of the second call shows: who it is, what the call is doing, and which
// actions it offers (decline and answer while it rings; otherwise swap and connect).

#include "domain/active_call.h"
#include "features/kontakt.h"

#include <QString>

#include <optional>

namespace kavoro {

struct ZweitesGespraechZeile {
    QString name;
    QString status;
    std::optional<QString> initialen;
    QString avatarSymbol;
    // Green while the call rings, else orange.
    bool klingelt = false;
    // While it rings: "Ablehnen" and "Annehmen"; otherwise "Makeln" and "Verbinden",
    // enabled only with one call connected and the other held.
    bool zeigtAnnahme = false;
    bool makelnAktiv = false;
    bool verbindenAktiv = false;
};

ZweitesGespraechZeile zweitesGespraechZeile(const ActiveCall &call, const std::optional<Kontakt> &kontakt,
                                            const std::optional<QString> &kontaktName, bool hasTwoConnectedCalls);

} // namespace kavoro
