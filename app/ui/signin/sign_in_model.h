#pragma once

// What the sign-in screen shows and allows, as pure functions of the account's phase, the
// road last submitted from the screen and the typed fields. The widget only renders this.

#include "engine/sip_settings.h"
#include "service/zelvano_phase.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavoro::signin {

// The input fields; each one is focused by its own case.
enum class Feld { Code, Email, Passwort };

// The screen's state as it reads it.
struct Stand {
    ZelvanoPhase phase = ZelvanoPhase::signedOut();
    // The road last submitted from this screen: the pairing code (true) or e-mail/password.
    bool codeFlow = false;
    QString code;
    QString email;
    QString password;
    // The account's last sign-in error; none hides the error line.
    std::optional<QString> signInError;
};

// A button label: the text, with a small progress indicator before it while its road runs.
struct Beschriftung {
    QString text;
    bool laeuft = false;
    bool operator==(const Beschriftung &) const = default;
};

// Everything the widget shows and enables, derived from a Stand.
struct Anzeige {
    // The waiting section (countdown, "Abbrechen") instead of the code section.
    bool wartet = false;
    Beschriftung codeButton;
    bool codeButtonEnabled = false;
    Beschriftung anmeldenButton;
    bool anmeldenButtonEnabled = false;
    // The e-mail and password fold-out, header included.
    bool aufklappbarEnabled = true;
    // "Schliessen", Escape and interactive dismissal.
    bool schliessenEnabled = true;
    std::optional<QString> fehler;
    // The "Konto" section with the reason and "Erneut versuchen" (phase blocked).
    std::optional<QString> sperrgrund;
};

// Waiting for approval, signing in or provisioning.
bool istBeschaeftigt(const ZelvanoPhase &phase);

bool canRedeemCode(const ZelvanoPhase &phase, const QString &code);
bool canSignInWithPassword(const ZelvanoPhase &phase, const QString &email, const QString &password);

Beschriftung codeButtonLabel(const ZelvanoPhase &phase, bool codeFlow);
Beschriftung passwordButtonLabel(const ZelvanoPhase &phase, bool codeFlow);

Anzeige anzeige(const Stand &stand);

// The countdown under the waiting section for a code valid until `bis`.
QString countdownText(const QDateTime &bis, const QDateTime &jetzt);

// Where the focus goes when the screen appears.
Feld startFokus(bool aufgeklappt, const QString &email);

// Whether the sheet closes itself: on a change of the phase (ready with complete settings),
// and on a change of the settings (domain, user and password present). Never in the lock.
bool schliesstBeiPhase(bool alsSperre, const ZelvanoPhase &neu, const SipSettings &settings);
bool schliesstBeiSettings(bool alsSperre, const SipSettings &neu);

} // namespace kavoro::signin
