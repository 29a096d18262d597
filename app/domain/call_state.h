#pragma once

#include <QString>

#include <optional>

namespace kavoro {

// A call's state as the bridge names it. `Unknown` stands for any name the stack
// might report that this version does not know.
enum class CallState { Null, Calling, Incoming, Early, Connecting, Confirmed, Disconnected, Unknown };

// "NULL", "CALLING", ..., "DISCONNECTED"; the empty text for Unknown.
QString callStateText(CallState state);
// The state whose text is exactly `text`, or none.
std::optional<CallState> callStateFromText(const QString &text);
// How an event's state text is read: any text that is not a state name is Unknown.
CallState callStateFromEventText(const QString &text);

} // namespace kavoro
