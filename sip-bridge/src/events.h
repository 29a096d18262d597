#pragma once

// The texts of every event type, fields in wire order. Pure functions, so that the
// wire format is in one place and can be checked without a running stack.

#include <cstdint>
#include <string>
#include <string_view>

namespace ksip::events {

std::string engineState(std::string_view version);
std::string regState(int32_t accId, bool active, uint32_t statusCode, std::string_view reason, uint32_t expiresS,
                     std::string_view uri);
// `ringtone` is left out of the event when empty.
std::string incomingCall(int32_t callId, int32_t accId, std::string_view remoteUri, std::string_view remoteContact,
                         std::string_view callIdHeader, std::string_view ringtone);

struct CallStateFields {
    int32_t callId = -1;
    int32_t accId = -1;
    std::string state;
    uint32_t stateCode = 0;
    uint32_t lastStatus = 0;
    std::string lastReason;
    std::string remoteUri;
    std::string localUri;
    bool incoming = false;
    int64_t connectDurationMs = 0;
};
std::string callState(const CallStateFields &fields);
std::string callMediaState(int32_t callId, bool audioActive, bool localHold, bool remoteHold);
std::string transferStatus(int32_t callId, uint32_t statusCode, std::string_view reason, bool final);
std::string transferRequest(int32_t callId, std::string_view dstUri);
std::string dtmf(int32_t callId, std::string_view digit);
std::string log(int32_t level, std::string_view msg);
std::string error(std::string_view title, std::string_view reason, int32_t status, std::string_view src);
// Account and call identifiers are written only for the steps that concern them.
std::string ipChange(uint32_t op, int32_t status, int32_t accId, int32_t callId);
std::string suspendState(bool suspended);

// The seven call states and their numbers.
enum class CallStateName { Null, Calling, Incoming, Early, Connecting, Confirmed, Disconnected };
const char *callStateText(CallStateName state);

} // namespace ksip::events

namespace ksip {
// Whether a stack log line only tells about the stack's inner workings, in words that
// mean nothing to a user and ask nothing of them (a missing sound card while sound is
// detached, the echo canceller finding its timing): such lines go to the process's
// error output, never into events. Decided on the message text alone.
bool stackLineForDevelopers(std::string_view message);

// Removes secrets (digest credentials, SDES keys) from a stack log text.
std::string scrubSecrets(std::string_view text);
} // namespace ksip
