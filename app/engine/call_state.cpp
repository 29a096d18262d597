/*
 * Maps call states to the bridge's names and back by searching one shared table, so a new state
 * needs just one row for both directions.
 */
#include "call_state.h"

#include <array>
#include <utility>

namespace kavoro {

namespace {

constexpr std::array<std::pair<CallState, const char *>, 8> kTexts{{
    {CallState::Null, "NULL"},
    {CallState::Calling, "CALLING"},
    {CallState::Incoming, "INCOMING"},
    {CallState::Early, "EARLY"},
    {CallState::Connecting, "CONNECTING"},
    {CallState::Confirmed, "CONFIRMED"},
    {CallState::Disconnected, "DISCONNECTED"},
    {CallState::Unknown, ""},
}};

} // namespace

QString callStateText(CallState state)
{
    for (const auto &[s, text] : kTexts)
        if (s == state) return QString::fromLatin1(text);
    return {};
}

std::optional<CallState> callStateFromText(const QString &text)
{
    // An empty text matches the Unknown row; a name without a row, such as "early", gives no
    // value.
    for (const auto &[s, t] : kTexts)
        if (text == QLatin1String(t)) return s;
    return std::nullopt;
}

} // namespace kavoro
