/*
 * Turns the integer results of bridge calls into optional errors, and an error into its German
 * display text.
 */
#include "sip_engine_error.h"

namespace kavoro {

QString SipEngineError::description() const
{
    return operation + QStringLiteral(" fehlgeschlagen (") + QString::number(code) + QLatin1Char(')');
}

std::optional<SipEngineError> sipResultError(const QString &operation, int32_t result)
{
    // Positive results fail here too: 486 gives an error with code 486, where sipIdentifierError
    // would accept it.
    if (result == 0) return std::nullopt;
    return SipEngineError{result, operation};
}

std::optional<SipEngineError> sipIdentifierError(const QString &operation, int32_t result)
{
    if (result >= 0) return std::nullopt;
    return SipEngineError{result, operation};
}

} // namespace kavoro
