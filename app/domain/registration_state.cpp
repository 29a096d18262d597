/*
 * Builds the failed registration state and turns any state into its German status line, where code
 * and reason appear for a failure alone.
 */
#include "domain/registration_state.h"

namespace kavoro {

RegistrationState RegistrationState::failed(int code, const QString &reason)
{
    RegistrationState state(Case::Failed);
    state.code_ = code;
    state.reason_ = reason;
    return state;
}

// failed(403, "Forbidden") reads "Registrierung fehlgeschlagen (403 Forbidden)".
QString RegistrationState::statusText() const
{
    switch (case_) {
    case Case::Unregistered: return QStringLiteral("Nicht registriert");
    case Case::Registering: return QStringLiteral("Registrierung laeuft ...");
    case Case::Registered: return QStringLiteral("Registriert");
    case Case::Failed:
        // Concatenated, not arg(): a reason from the peer may itself contain "%1".
        return QStringLiteral("Registrierung fehlgeschlagen (") + QString::number(code_) + u' ' + reason_ + u')';
    }
    // Without a default label above, compilers can warn about a Case that has no text.
    return {};
}

} // namespace kavoro
