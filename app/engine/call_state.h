#pragma once

#include <QString>

#include <optional>

namespace kavoro {

// The call state names of the SIP stack as the bridge writes them into "call_state"
// events; `Unknown` stands for any name the bridge has no case for.
enum class CallState { Null, Calling, Incoming, Early, Connecting, Confirmed, Disconnected, Unknown };

// The bridge's text of a state ("NULL", "CALLING", ...); the empty text for `Unknown`.
QString callStateText(CallState state);

// The state whose text equals `text` exactly, or no value.
std::optional<CallState> callStateFromText(const QString &text);

} // namespace kavoro
