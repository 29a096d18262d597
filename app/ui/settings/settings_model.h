#pragma once

// What the settings screen shows and allows, as pure functions of the account, the
// registration and the SIP settings. The widget only renders this.

#include "domain/registration_state.h"
#include "engine/sip_audio_device.h"
#include "engine/sip_settings.h"
#include "service/provisioning.h"
#include "service/zelvano_phase.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro::einstellungen {

// The state of the account section as the screen reads it.
struct KontoStand {
    ZelvanoPhase phase = ZelvanoPhase::signedOut();
    bool signedIn = false;
    std::optional<QString> email;
    std::optional<SoftphoneProvisioning::Status> status;
    std::optional<QDateTime> lastProvisionedAt;
};

// The line under the account rows, chosen by the phase.
struct StatusZeile {
    enum class Art { Keine, Einrichten, Gesperrt, Provisioniert, Abgelaufen };
    Art art = Art::Keine;
    // The text shown: the progress text, the reason verbatim, the time, or the expiry hint.
    QString text;
    bool operator==(const StatusZeile &) const = default;
};

// A labelled row: label leading, value trailing; `zweiteZeile` is the small second line.
struct Wertzeile {
    QString label;
    QString wert;
    QString zweiteZeile;
    bool operator==(const Wertzeile &) const = default;
};

struct KontoAnzeige {
    // Only "Mit Zelvano anmelden" instead of the rows.
    bool nurAnmelden = false;
    // The long footer under the section.
    bool fusszeile = false;
    // Rows from "Konto" to "Geraete", in order.
    QList<Wertzeile> zeilen;
    StatusZeile statusZeile;
    // "Neu anmelden" instead of "Zugang erneuern".
    bool neuAnmelden = false;
    bool erneuernEnabled = false;
    bool abmeldenEnabled = false;
    bool operator==(const KontoAnzeige &) const = default;
};

// Whether `neu` has the same rows, buttons and kind of status line as `alt`, so that the
// screen can take it over by changing texts and enabled states (keyboard focus stays where
// it is) instead of building the section anew.
bool gleicheGestalt(const KontoAnzeige &alt, const KontoAnzeige &neu);
bool gleicheGestalt(const QList<Wertzeile> &alt, const QList<Wertzeile> &neu);

bool istBeschaeftigt(const ZelvanoPhase &phase);

StatusZeile statusZeile(const ZelvanoPhase &phase, const std::optional<QDateTime> &lastProvisionedAt);
KontoAnzeige kontoAnzeige(const KontoStand &stand);

// "<n> aktiv": the devices whose status is exactly "aktiv".
QString geraeteAktiv(const QList<SoftphoneProvisioning::Geraet> &geraete);
// The two lines of "Nebenstelle".
Wertzeile nebenstelleZeile(const SoftphoneProvisioning::Nebenstelle &nebenstelle);

// "abbreviated date, short time" of the locale.
QString provisioniertText(const QDateTime &at);

struct InfoStand {
    QString appVersion;
    QString stackVersion;
    RegistrationState registration;
    SipSettings settings;
    QString geraeteId;
};

// The info rows, in order; "SIP-Konto" only with complete settings.
QList<Wertzeile> infoZeilen(const InfoStand &stand);
// The label of the SIP stack's version row: the stack actually used.
QString stackLabel();

// A picker choice: the title and the name it selects (none: "Systemstandard").
struct Geraetewahl {
    QString titel;
    std::optional<QString> name;
    bool operator==(const Geraetewahl &) const = default;
};
enum class Richtung { Eingabe, Ausgabe };
QList<Geraetewahl> geraeteWahl(const QList<SipAudioDevice> &devices, Richtung richtung);

} // namespace kavoro::einstellungen
