/*
 * Maps call states to their names and back. The switch in callStateText is the one table of names:
 * the reverse lookup runs each listed state through it and compares, so both directions stay in
 * step. Event text uses that same lookup, with Unknown as its fallback.
 */
#include "domain/call_state.h"

#include <array>

namespace kavoro {

namespace {
// A state missing here would still have a name, but its name could not be read back.
constexpr std::array<CallState, 8> kStates = {CallState::Null,         CallState::Calling,    CallState::Incoming,
                                              CallState::Early,        CallState::Connecting, CallState::Confirmed,
                                              CallState::Disconnected, CallState::Unknown};
}

QString callStateText(CallState state)
{
    switch (state) {
    case CallState::Null: return QStringLiteral("NULL");
    case CallState::Calling: return QStringLiteral("CALLING");
    case CallState::Incoming: return QStringLiteral("INCOMING");
    case CallState::Early: return QStringLiteral("EARLY");
    case CallState::Connecting: return QStringLiteral("CONNECTING");
    case CallState::Confirmed: return QStringLiteral("CONFIRMED");
    case CallState::Disconnected: return QStringLiteral("DISCONNECTED");
    case CallState::Unknown: break;
    }
    return QString();
}

std::optional<CallState> callStateFromText(const QString &text)
{
    // The match is case-sensitive: "early" finds nothing, while an empty text finds Unknown.
    for (CallState state : kStates)
        if (callStateText(state) == text) return state;
    return std::nullopt;
}

CallState callStateFromEventText(const QString &text)
{
    return callStateFromText(text).value_or(CallState::Unknown);
}

} // namespace kavoro
