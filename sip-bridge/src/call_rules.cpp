/*
 * Turns text and stack states into the bridge's own decisions, working on plain values without
 * calling the stack. Three groups stand side by side: checks on header text, the mapping of a
 * call's stack states to reports, and checks on transfer targets. Only the mapping keeps state:
 * each call has its own mapper, fed with the stack's states in the order they come, and what it
 * has already reported decides what it may still report. The header and transfer functions depend
 * on their arguments alone.
 */
#include "call_rules.h"

#include <cctype>

namespace ksip {

namespace {

// Counted in bytes after the leading spaces are gone; a value of exactly this length still passes.
constexpr size_t kMaxHeaderValue = 256;

// Spelled out as ranges because std::isalnum follows the C locale and could accept other bytes.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Requires at least one character after the prefix: "X-" is refused, "x-a" passes.
bool validName(std::string_view name)
{
    if (name.size() < 3 || (name[0] != 'X' && name[0] != 'x') || name[1] != '-') return false;
    for (char c : name)
        if (!isAsciiAlnum(c) && c != '-') return false;
    return true;
}

// Printable ASCII only. Refusing CR and LF here keeps a value from starting another header line; a
// tab is refused too.
bool validValue(std::string_view value)
{
    if (value.empty() || value.size() > kMaxHeaderValue) return false;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return false;
    }
    return true;
}

} // namespace

// Expects one "Name: value" per line. Null or empty text gives an empty list, while nullopt means
// a malformed line: a single bad one refuses the whole text, so no partial list gets out. Repeated
// names are kept, in order.
std::optional<std::vector<ExtraHeader>> parseExtraHeaders(const char *text)
{
    std::vector<ExtraHeader> headers;
    if (!text || !*text) return headers;
    std::string_view rest(text);
    while (true) {
        const size_t lf = rest.find('\n');
        std::string_view piece = rest.substr(0, lf);
        // Accepts CRLF line ends as well as LF. Only one CR goes; another would fail the value
        // check.
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (!piece.empty()) {
            const size_t colon = piece.find(':');
            if (colon == std::string_view::npos || colon == 0) return std::nullopt;
            const std::string_view name = piece.substr(0, colon);
            // The first colon splits, so "X-A: b:c" gives the value "b:c". Trailing spaces stay in
            // the value.
            std::string_view value = piece.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            if (!validName(name) || !validValue(value)) return std::nullopt;
            headers.push_back({std::string(name), std::string(value)});
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return headers;
}

// The two ends differ: line breaks are dropped only at the back, so a leading one stops the
// trimming and stays.
std::string trimHeaderText(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty()) {
        const char c = text.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Gives an empty string for a status outside the table; callers must cope with a missing phrase.
std::string reasonPhrase(uint32_t status)
{
    switch (status) {
    case 180: return "Ringing";
    case 183: return "Session Progress";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 480: return "Temporarily Unavailable";
    case 481: return "Call/Transaction Does Not Exist";
    case 484: return "Address Incomplete";
    case 486: return "Busy Here";
    case 487: return "Request Terminated";
    case 488: return "Not Acceptable Here";
    case 500: return "Server Internal Error";
    case 503: return "Service Unavailable";
    case 600: return "Busy Everywhere";
    case 603: return "Decline";
    case 604: return "Does Not Exist Anywhere";
    case 606: return "Not Acceptable";
    }
    return {};
}

// Reports nothing by itself: the pair waits until the call ends, and endReport uses it only if the
// call was never connected and the stack gave no SIP code. A second refusal replaces the first.
void CallStateMapper::noteLocalRefusal(uint32_t status, std::string reason)
{
    refusalStatus_ = status;
    refusalReason_ = std::move(reason);
}

// Adds a state at most once per call and nothing after the disconnect. With 180 followed by 183,
// both mapped to Early, only the 180 is told.
void CallStateMapper::report(std::vector<CallStateReport> &out, events::CallStateName state, uint32_t status,
                             std::string reason)
{
    // The enum value is the index into reported_, so a new state name needs room there.
    const int index = static_cast<int>(state);
    if (reported_[index] || disconnected()) return;
    reported_[index] = true;
    out.push_back({state, status, std::move(reason)});
}

CallStateReport CallStateMapper::endReport(const CallEndInfo &end) const
{
    using events::CallStateName;
    // A Q.850 cause is no SIP status; only SIP codes (or codes without a protocol) count.
    const bool sipCode = end.code > 0 && (end.protocol.empty() || end.protocol == "SIP");
    uint32_t status = 0;
    std::string reason;
    // The stack's SIP code comes before a local refusal. Once connected, a code below 300 is no
    // failure and falls through to the normal clearing: 486 stays 486, but 200 after an answer
    // becomes "Normal call clearing".
    if (sipCode && (end.code >= 300 || !connected_)) {
        // A failure answer, or a ringing call ended because it was answered elsewhere (200).
        status = static_cast<uint32_t>(end.code);
        reason = end.phrase;
        if (status == 200 && !connected_ && reason.empty()) reason = "Call completed elsewhere";
    } else if (refusalStatus_ != 0 && !connected_) {
        status = refusalStatus_;
        reason = refusalReason_;
    } else if (!connected_) {
        // Cancelled before an answer, by either side.
        status = 487;
    } else {
        status = 200;
        reason = "Normal call clearing";
    }
    // Fills in what the branches left open, such as "Request Terminated" for 487. An unlisted
    // status keeps an empty reason.
    if (reason.empty()) reason = reasonPhrase(status);
    return {CallStateName::Disconnected, status, reason};
}

// Returns at most one report per stack state, often none, because repeated states are swallowed by
// report.
std::vector<CallStateReport> CallStateMapper::onStackState(StackCallState state, const CallEndInfo &end)
{
    using events::CallStateName;
    std::vector<CallStateReport> out;
    if (disconnected()) return out;
    switch (state) {
    case StackCallState::OutgoingInit:
    case StackCallState::OutgoingProgress:
        if (!incoming_) report(out, CallStateName::Calling, 0, "");
        break;
    case StackCallState::OutgoingRinging: report(out, CallStateName::Early, 180, "Ringing"); break;
    case StackCallState::OutgoingEarlyMedia:
    case StackCallState::IncomingEarlyMedia: report(out, CallStateName::Early, 183, "Session Progress"); break;
    case StackCallState::IncomingReceived:
    case StackCallState::PushIncomingReceived:
        // The stack answers 180 by itself as the INVITE arrives.
        report(out, CallStateName::Early, 180, "Ringing");
        break;
    case StackCallState::Connected:
        // Must be set before any later state: it opens the way to Confirmed and changes how the
        // end is explained.
        connected_ = true;
        report(out, CallStateName::Connecting, 200, "OK");
        break;
    case StackCallState::StreamsRunning:
    case StackCallState::Pausing:
    case StackCallState::Paused:
    case StackCallState::Resuming:
    case StackCallState::PausedByRemote:
    case StackCallState::UpdatedByRemote:
    case StackCallState::Updating:
    case StackCallState::Referred:
        // Media states before the answer say nothing. After it, the first one confirms the call,
        // and later holds or resumes add no report.
        if (connected_) report(out, CallStateName::Confirmed, 200, "OK");
        break;
    case StackCallState::Error:
    case StackCallState::End:
    case StackCallState::Released: {
        // Whichever of the three comes first settles the status and reason; the ones that follow
        // are ignored.
        CallStateReport last = endReport(end);
        report(out, last.state, last.status, std::move(last.reason));
        break;
    }
    case StackCallState::Idle:
    case StackCallState::EarlyUpdatedByRemote:
    case StackCallState::EarlyUpdating: break;
    }
    return out;
}

namespace {

// The length check also keeps b[i] in range. The casts are needed because std::tolower is
// undefined for negative char values.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Allows a target only if its host equals the domain, ignoring case. On refusal why holds the
// reason; on success it is left untouched. With angle brackets, only the text between them is
// examined.
bool transferTargetAllowed(std::string_view target, std::string_view domain, std::string &why)
{
    std::string_view uri = target;
    if (const size_t open = uri.find('<'); open != std::string_view::npos) {
        const size_t close = uri.find('>', open);
        if (close == std::string_view::npos) {
            why = "unclosed angle bracket";
            return false;
        }
        uri = uri.substr(open + 1, close - open - 1);
    }
    while (!uri.empty() && (uri.front() == ' ' || uri.front() == '\t')) uri.remove_prefix(1);
    while (!uri.empty() && (uri.back() == ' ' || uri.back() == '\t')) uri.remove_suffix(1);

    size_t schemeEnd = 0;
    if (uri.size() > 4 && equalNoCase(uri.substr(0, 4), "sip:")) {
        schemeEnd = 4;
    } else if (uri.size() > 5 && equalNoCase(uri.substr(0, 5), "sips:")) {
        schemeEnd = 5;
    } else {
        why = "not a SIP URI";
        return false;
    }
    if (uri.find('?') != std::string_view::npos) {
        why = "header parameters";
        return false;
    }
    std::string_view rest = uri.substr(schemeEnd);
    // The user part may hold ";" of its own: the host starts after the "@".
    const size_t at = rest.rfind('@');
    std::string_view hostPart = at == std::string_view::npos ? rest : rest.substr(at + 1);
    std::string_view params;
    if (const size_t semi = hostPart.find(';'); semi != std::string_view::npos) {
        params = hostPart.substr(semi + 1);
        hostPart = hostPart.substr(0, semi);
    }
    std::string_view host = hostPart;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        // "[2001:db8::1]:5060" gives "2001:db8::1", so the domain must come without brackets to
        // match. A missing "]" leaves the host empty, which is refused below.
        host = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
    } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
        // The port takes no part in the comparison.
        host = host.substr(0, colon);
    }
    if (host.empty() || domain.empty() || !equalNoCase(host, domain)) {
        why = "host outside the account's domain";
        return false;
    }
    while (!params.empty()) {
        const size_t semi = params.find(';');
        std::string_view param = params.substr(0, semi);
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        // Without "=", find returns npos and the whole parameter is the name. An empty parameter,
        // as in ";;", is refused as well.
        const std::string_view name = param.substr(0, param.find('='));
        if (!equalNoCase(name, "user") && !equalNoCase(name, "transport")) {
            why = "URI parameter " + std::string(name);
            return false;
        }
    }
    return true;
}

std::string plainTransferTarget(std::string_view target)
{
    std::string_view uri = target;
    if (const size_t open = uri.find('<'); open != std::string_view::npos) {
        const size_t close = uri.find('>', open);
        if (close == std::string_view::npos) return {};
        uri = uri.substr(open + 1, close - open - 1);
    }
    while (!uri.empty() && (uri.front() == ' ' || uri.front() == '\t')) uri.remove_prefix(1);
    while (!uri.empty() && (uri.back() == ' ' || uri.back() == '\t')) uri.remove_suffix(1);
    if (uri.size() > 4 && equalNoCase(uri.substr(0, 4), "sip:")) {
        uri.remove_prefix(4);
    } else if (uri.size() > 5 && equalNoCase(uri.substr(0, 5), "sips:")) {
        uri.remove_prefix(5);
    } else {
        return {};
    }
    // Cut before the search for "@", since one inside the header part would otherwise be taken for
    // the end of the user.
    uri = uri.substr(0, uri.find('?'));
    // The user part may hold ";" of its own: parameters start after the "@".
    const size_t at = uri.rfind('@');
    const size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    const size_t semi = uri.find(';', hostStart);
    const std::string_view userAndHost = uri.substr(0, semi);
    // Nothing follows the "@", as in "100@", or the text is empty: there is no host to dial.
    if (userAndHost.size() <= hostStart) return {};
    return "sip:" + std::string(userAndHost);
}

} // namespace ksip
