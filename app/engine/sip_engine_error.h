#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kavoro {

// A failed bridge operation: its name ("ksip_call_hangup") and the bridge's result.
struct SipEngineError {
    int32_t code = 0;
    QString operation;

    // "ksip_call_hangup fehlgeschlagen (-4)": what the activity log and the screens show.
    QString description() const;
    bool operator==(const SipEngineError &) const = default;
};

// The failure rule for bridge operations that return 0 on success.
std::optional<SipEngineError> sipResultError(const QString &operation, int32_t result);
// The failure rule for operations that return a new identifier (ksip_account_add,
// ksip_call_make): only a negative result is a failure.
std::optional<SipEngineError> sipIdentifierError(const QString &operation, int32_t result);

} // namespace kavoro
