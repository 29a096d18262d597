#pragma once

// The parts of call handling that need no stack: the extra-header rules, header
// trimming and the mapping of the stack's call states onto the bridge's seven.

#include "events.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksip {

struct ExtraHeader {
    std::string name;
    std::string value;
    bool operator==(const ExtraHeader &) const = default;
};

// Lines separated by LF (one CR before the LF dropped, empty lines skipped), each
// "X-Name: value". Null or empty text: no headers. Any bad line refuses the whole
// text (nullopt), so nothing unchecked reaches the wire.
std::optional<std::vector<ExtraHeader>> parseExtraHeaders(const char *text);

// Whether a transfer target that the other side asked for (its Refer-To URI, with or
// without display name and angle brackets) may be called: a sip or sips URI whose
// host is `domain` (letter case ignored), without header parameters ("?...") and
// without URI parameters other than "user" and "transport", since "maddr" and its
// kind send the request somewhere other than the host. `why` tells a refusal.
bool transferTargetAllowed(std::string_view target, std::string_view domain, std::string &why);

// What the stack is given to dial for a target transferTargetAllowed() let through:
// "sip:user@host[:port]" with no display name, no parameters and no headers, so that
// the call takes the account's route and transport whatever the URI asked for. Never
// longer than `target`; empty when `target` is no SIP URI.
std::string plainTransferTarget(std::string_view target);

// Leading spaces and tabs, trailing spaces, tabs, CR and LF removed.
std::string trimHeaderText(std::string_view text);

// The stack's 22 call states, numbered as the stack numbers them.
enum class StackCallState {
    Idle = 0,
    IncomingReceived = 1,
    PushIncomingReceived = 2,
    OutgoingInit = 3,
    OutgoingProgress = 4,
    OutgoingRinging = 5,
    OutgoingEarlyMedia = 6,
    Connected = 7,
    StreamsRunning = 8,
    Pausing = 9,
    Paused = 10,
    Resuming = 11,
    Referred = 12,
    Error = 13,
    End = 14,
    PausedByRemote = 15,
    UpdatedByRemote = 16,
    IncomingEarlyMedia = 17,
    Updating = 18,
    Released = 19,
    EarlyUpdatedByRemote = 20,
    EarlyUpdating = 21,
};

// What the stack says about how a call ended.
struct CallEndInfo {
    std::string protocol; // "SIP", "Q.850" or empty
    int code = 0;
    std::string phrase;
};

struct CallStateReport {
    events::CallStateName state;
    uint32_t status = 0;
    std::string reason;
    bool operator==(const CallStateReport &) const = default;
};

// Follows one call through the stack's states and tells which of the bridge's
// states to report. Each bridge state is reported at most once, in the order of
// a call's life, and DISCONNECTED exactly once, last.
class CallStateMapper {
public:
    explicit CallStateMapper(bool incoming) : incoming_(incoming) {}

    std::vector<CallStateReport> onStackState(StackCallState state, const CallEndInfo &end = {});

    // The status this side sent when it refused an unanswered incoming call.
    void noteLocalRefusal(uint32_t status, std::string reason);

    bool connected() const { return connected_; }
    bool disconnected() const { return reported(events::CallStateName::Disconnected); }

private:
    bool reported(events::CallStateName state) const { return reported_[static_cast<int>(state)]; }
    void report(std::vector<CallStateReport> &out, events::CallStateName state, uint32_t status, std::string reason);
    CallStateReport endReport(const CallEndInfo &end) const;

    bool incoming_;
    bool connected_ = false;
    bool reported_[7] = {};
    uint32_t refusalStatus_ = 0;
    std::string refusalReason_;
};

// The usual reason phrase of a SIP status, for statuses the stack reports without one.
std::string reasonPhrase(uint32_t status);

} // namespace ksip
