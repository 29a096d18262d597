/*
 * Turns the account's phase, the road last submitted and the typed fields into labels, enabled
 * flags and closing decisions, keeping no state of its own. anzeige() combines the button rules
 * into one result for drawing, while the screen asks the two can... rules again before it submits,
 * so a click and the Return key obey the same conditions. The focus and closing rules stand apart
 * and are asked when the screen appears or when the phase or the settings change.
 */
#include "ui/signin/sign_in_model.h"

#include "service/kopplung.h"

#include <cmath>

namespace kavoro::signin {

namespace {

using Kind = ZelvanoPhase::Kind;

const QString kMitCode = QStringLiteral("Mit Code anmelden");
const QString kAnmelden = QStringLiteral("Anmelden");
const QString kEinrichten = QStringLiteral("Nebenstelle wird eingerichtet ...");

} // namespace

bool istBeschaeftigt(const ZelvanoPhase &phase)
{
    const Kind kind = phase.kind();
    return kind == Kind::WartetAufFreigabe || kind == Kind::SigningIn || kind == Kind::Provisioning;
}

bool canRedeemCode(const ZelvanoPhase &phase, const QString &code)
{
    return !istBeschaeftigt(phase) && SoftphoneKopplung::normalizeCode(code).has_value();
}

bool canSignInWithPassword(const ZelvanoPhase &phase, const QString &email, const QString &password)
{
    return !istBeschaeftigt(phase) && email.contains(QLatin1Char('@')) && !password.isEmpty();
}

// The waiting phase falls through to the plain label, because the code section holding this button
// is hidden then.
Beschriftung codeButtonLabel(const ZelvanoPhase &phase, bool codeFlow)
{
    if (codeFlow) {
        if (phase.kind() == Kind::SigningIn) return {QStringLiteral("Code wird geprueft ..."), true};
        if (phase.kind() == Kind::Provisioning) return {kEinrichten, true};
    }
    return {kMitCode, false};
}

Beschriftung passwordButtonLabel(const ZelvanoPhase &phase, bool codeFlow)
{
    if (!codeFlow) {
        switch (phase.kind()) {
        case Kind::WartetAufFreigabe:
        case Kind::Provisioning: return {kEinrichten, true};
        case Kind::SigningIn: return {QStringLiteral("Anmeldung ..."), true};
        default: break;
        }
    }
    return {kAnmelden, false};
}

Anzeige anzeige(const Stand &stand)
{
    const bool busy = istBeschaeftigt(stand.phase);
    Anzeige out;
    out.wartet = stand.phase.kind() == Kind::WartetAufFreigabe;
    out.codeButton = codeButtonLabel(stand.phase, stand.codeFlow);
    out.codeButtonEnabled = canRedeemCode(stand.phase, stand.code);
    out.anmeldenButton = passwordButtonLabel(stand.phase, stand.codeFlow);
    out.anmeldenButtonEnabled = canSignInWithPassword(stand.phase, stand.email, stand.password);
    // Only a running code road locks the fold-out. While the password road runs it stays enabled,
    // and the button inside is held off by its own flag.
    out.aufklappbarEnabled = !(busy && stand.codeFlow);
    out.schliessenEnabled = !busy;
    out.fehler = stand.signInError;
    if (stand.phase.kind() == Kind::Blocked) out.sperrgrund = stand.phase.reason();
    return out;
}

QString countdownText(const QDateTime &bis, const QDateTime &jetzt)
{
    // Rounded down: with 0.9 s left the code is as good as gone.
    const qint64 rest = qint64(std::floor(double(jetzt.msecsTo(bis)) / 1000.0));
    if (rest < 1) return QStringLiteral("Der Code ist abgelaufen.");
    // Seconds are padded to two digits and minutes are not: 125.9 s left gives rest 125 and the
    // text "2:05".
    return QStringLiteral("Der Code gilt noch %1:%2 Minuten.").arg(rest / 60).arg(rest % 60, 2, 10, QLatin1Char('0'));
}

Feld startFokus(bool aufgeklappt, const QString &email)
{
    if (!aufgeklappt) return Feld::Code;
    return email.isEmpty() ? Feld::Email : Feld::Passwort;
}

bool schliesstBeiPhase(bool alsSperre, const ZelvanoPhase &neu, const SipSettings &settings)
{
    return !alsSperre && neu.kind() == Kind::Ready && settings.isComplete();
}

bool schliesstBeiSettings(bool alsSperre, const SipSettings &neu)
{
    // The phase is not looked at, so saving a domain, user and password by any route is enough to
    // close the sheet.
    return !alsSperre && !neu.domain.isEmpty() && !neu.user.isEmpty() && !neu.password.isEmpty();
}

} // namespace kavoro::signin
