#pragma once

#include "call_rules.h"
#include "engine.h"

#include <chrono>
#include <optional>

namespace ksip {

// One call of the engine, keyed by the bridge's own identifier. Lives on the stack
// thread: created at the call's first state report and erased with its
// DISCONNECTED report, so a later operation on the identifier finds nothing.
struct KsipCall {
    KsipCall(int32_t callId, bool isIncoming) : id(callId), incoming(isIncoming), states(isIncoming) {}

    int32_t id = -1;
    int32_t accountId = -1;
    bool incoming = false;
    // The stack's C object: stable for the call's whole life, unlike the C++ wrappers.
    const void *key = nullptr;
    std::shared_ptr<linphone::Call> call;
    CallStateMapper states;
    std::optional<std::chrono::steady_clock::time_point> connectedAt;
    // The bridge keeps the microphone muted across media updates (hold, resume,
    // re-INVITE): the stack may open a fresh audio stream for each of them.
    bool muted = false;
    // Progress of a transfer this side started, so that each status is told once.
    uint32_t transferStatus = 0;
    bool transferFinal = false;
    // A call the stack placed for a transfer the bridge refused: ended at once and
    // never reported.
    bool silent = false;
    // The stack held this call for a transfer the bridge refused: it is resumed once
    // held, and the hold is not reported (the user never held it).
    bool undoTransferHold = false;
    // For a call the stack placed for a transfer: the call whose other side asked for
    // it. The stack resumes that call from a timer when this one fails, through a bare
    // pointer, so it must not be freed while this one can still fail.
    std::shared_ptr<linphone::Call> referer;
    // This call was asked for a transfer: a call placed for it may still point at it.
    bool referred = false;
    // What ksip_call_make dialled (with its extra headers), for an offer made again.
    std::shared_ptr<linphone::Address> dialled;
    // A placed call with optional SRTP refused (488/415) for its plain RTP/AVP offer is
    // offered once more as RTP/SAVP, under the same identifier: the refused stack call
    // is not reported while the new one is placed.
    bool savpRetried = false;
    bool awaitingRetry = false;
    // A call placed with mandatory SRTP that the other side answered with plain RTP:
    // the stack ends it at once, and its end is reported as that refusal.
    bool answeredPlain = false;
    // Digits given to send and not yet handed to the stack, in order. The stack takes
    // no new digits while it still plays some, so they go out one at a time, paced by
    // a timer of the stack thread; they go with the call.
    std::string dtmfQueue;
    StackThread::TimerId dtmfTimer = 0;
};

// Ends the calls of an account that is going away and forgets them, so that no call
// refers to a removed account; later operations on them return -4. Runs on the
// stack thread.
void dropAccountCalls(EngineState &state, int32_t accountId);

// Forgets the sound devices remembered for the engine that is stopping.
void forgetAudioDefaults();

// Writes down the stack's device list as ksip_audio_list_devices hands it out. The
// stack's list changes only when it reloads its sound cards, which it reports; called
// on the stack thread when the core is up and after each such report.
void noteAudioDevices(EngineState &state);

// Connects the audio of every call again after the sound devices were attached.
void reconnectCallAudio(EngineState &state);
// Builds ahead what the stack otherwise builds on the first call, while the caller waits
// for the call's identifier. Runs on the stack thread, at a quiet moment.
void prepareFirstCall(EngineState &state);

} // namespace ksip
