// Calls: make, answer, hang up, hold, DTMF, transfer, mute.

#include "call.h"

#include "account.h"

#include <belle-sip/belle-sdp.h>
#include <belle-sip/object.h>
#include <linphone/core.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <set>

namespace ksip {

namespace {

using Clock = std::chrono::steady_clock;
using linphone::Call;

// Set while the stack places a call for us (make, or a transfer the other side
// asked for): the stack reports the new call before it hands the object back.
struct PendingOutgoing {
    int32_t accountId = -1;
    bool transfer = false;         // placed by the stack for a transfer the other side asked for
    bool refuse = false;           // ... to a target outside the account's domain
    std::shared_ptr<Call> referer; // ... asked for by the other side of this call
    int32_t continues = -1;        // a new offer for this bridge call, not a call of its own
};

// How long the stack may still act on an ended call that took part in a transfer: a
// SIP transaction of the call placed for it can end in failure up to 32 s later
// (64 x T1), and the stack then resumes the referring call through a bare pointer.
constexpr std::chrono::seconds kTransferAfterlife{64};

// Calls of ended transfers, held until the stack cannot touch them any more. Stack
// thread only; released before the core stops.
std::map<uint64_t, std::vector<std::shared_ptr<Call>>> afterlife;
uint64_t nextAfterlife = 1;

void keepAfterEnd(EngineState &state, std::vector<std::shared_ptr<Call>> calls)
{
    const uint64_t key = nextAfterlife++;
    afterlife[key] = std::move(calls);
    state.stack.addTimer(kTransferAfterlife, [key] { afterlife.erase(key); });
}
std::optional<PendingOutgoing> pendingOutgoing;

// SIP Call-IDs of incoming calls announced to the application, until the stack logs
// their end: an incoming call it ends without one was refused by the stack itself.
std::set<std::string> announcedIncoming;

std::string addressText(const std::shared_ptr<const linphone::Address> &address)
{
    return address ? address->asString() : std::string();
}

KsipCall *findCall(EngineState &state, int32_t callId)
{
    auto it = state.calls.find(callId);
    return it == state.calls.end() ? nullptr : it->second.get();
}

KsipCall *findByKey(EngineState &state, const void *key)
{
    for (auto &[id, call] : state.calls)
        if (call->key == key) return call.get();
    return nullptr;
}

std::string accountDomain(const KsipAccount &account)
{
    if (!account.account) return {};
    auto params = account.account->getParams();
    auto identity = params ? params->getIdentityAddress() : nullptr;
    return identity ? identity->getDomain() : std::string();
}

// The account an incoming call came in for: the one whose identity (user and domain)
// the INVITE was addressed to, else the first account.
int32_t accountOfIncoming(EngineState &state, const std::shared_ptr<Call> &call)
{
    auto log = call->getCallLog();
    auto to = log ? log->getToAddress() : nullptr;
    if (to) {
        for (auto &[id, account] : state.accounts) {
            if (!account->account) continue;
            auto params = account->account->getParams();
            auto identity = params ? params->getIdentityAddress() : nullptr;
            if (identity && identity->getUsername() == to->getUsername() &&
                strcasecmp(identity->getDomain().c_str(), to->getDomain().c_str()) == 0)
                return id;
        }
    }
    return state.accounts.empty() ? -1 : state.accounts.begin()->first;
}

CallEndInfo endInfoOf(const std::shared_ptr<Call> &call)
{
    CallEndInfo info;
    if (auto error = call->getErrorInfo()) {
        info.protocol = error->getProtocol();
        info.code = error->getProtocolCode();
        info.phrase = error->getPhrase();
    }
    return info;
}

void emitCallState(KsipCall &kc, const CallStateReport &report)
{
    events::CallStateFields f;
    f.callId = kc.id;
    f.accId = kc.accountId;
    f.state = events::callStateText(report.state);
    f.stateCode = static_cast<uint32_t>(report.state);
    f.lastStatus = report.status;
    f.lastReason = report.reason;
    if (kc.call) {
        f.remoteUri = addressText(kc.call->getRemoteAddress());
        if (auto log = kc.call->getCallLog())
            f.localUri = addressText(kc.incoming ? log->getToAddress() : log->getFromAddress());
    }
    f.incoming = kc.incoming;
    if (kc.connectedAt)
        f.connectDurationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *kc.connectedAt).count();
    deliverEvent(events::callState(f));
}

void emitMediaState(KsipCall &kc, Call::State state)
{
    const bool localHold = state == Call::State::Paused || state == Call::State::Pausing;
    const bool remoteHold = state == Call::State::PausedByRemote;
    deliverEvent(events::callMediaState(kc.id, !localHold, localHold, remoteHold));
}

bool isMediaState(Call::State state)
{
    return state == Call::State::StreamsRunning || state == Call::State::Paused || state == Call::State::PausedByRemote;
}

bool isRingingIncoming(const std::shared_ptr<Call> &call)
{
    const auto state = call->getState();
    return call->getDir() == linphone::Call::Dir::Incoming &&
           (state == Call::State::IncomingReceived || state == Call::State::IncomingEarlyMedia ||
            state == Call::State::PushIncomingReceived);
}

linphone::Reason reasonOf(int status)
{
    switch (status) {
    case 486: return linphone::Reason::Busy;
    case 603: return linphone::Reason::Declined;
    case 480: return linphone::Reason::TemporarilyUnavailable;
    case 404: return linphone::Reason::NotFound;
    case 410: return linphone::Reason::Gone;
    case 488: return linphone::Reason::NotAcceptable;
    default: return linphone::Reason::Unknown;
    }
}

// The account's media security for a call placed or answered here. There is no
// per-account setting in this stack version, so each call carries it: off is plain
// RTP; optional offers SRTP and takes a peer that answers plain RTP; mandatory takes
// nothing but SRTP.
void applySrtp(linphone::CallParams &params, int32_t srtpUse)
{
    if (srtpUse == 0) {
        params.setMediaEncryption(linphone::MediaEncryption::None);
        return;
    }
    if (srtpUse == 2) {
        params.setMediaEncryption(linphone::MediaEncryption::SRTP);
        linphone_call_params_enable_mandatory_media_encryption(params.cPtr(), true);
        params.enableCapabilityNegotiations(false);
        return;
    }
    // Optional: plain RTP/AVP as the actual configuration, SRTP as a potential one
    // (RFC 5939), so that a peer without SRTP answers the main line.
    params.setMediaEncryption(linphone::MediaEncryption::None);
    linphone_call_params_enable_mandatory_media_encryption(params.cPtr(), false);
    params.enableCapabilityNegotiations(true);
    linphone_call_params_enable_capability_negotiation_reinvite(params.cPtr(), false);
    bctbx_list_t *supported =
        bctbx_list_append(nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(LinphoneMediaEncryptionSRTP)));
    linphone_call_params_set_supported_encryptions(params.cPtr(), supported);
    bctbx_list_free(supported);
}

int32_t srtpUseOf(EngineState &state, int32_t accountId)
{
    const KsipAccount *account = findAccount(state, accountId);
    return account ? account->srtpUse : 0;
}

// Refuses a ringing incoming call with the given final status.
int32_t refuse(KsipCall &kc, int status)
{
    auto call = kc.call;
    const std::string phrase = reasonPhrase(static_cast<uint32_t>(status));
    kc.states.noteLocalRefusal(static_cast<uint32_t>(status), phrase);
    auto info = linphone::Factory::get()->createErrorInfo();
    info->set("SIP", reasonOf(status), status, phrase, "");
    // The decline may report the end synchronously, which erases `kc`.
    if (call->declineWithErrorInfo(info) != 0) return KSIP_ERROR("answer", "The call could not be refused", -5);
    return 0;
}

// liblinphone 5.1 answers a REFER 202 and, once the Referred report returns, dials its
// own text of the Refer-To: the one that linphone_call_get_refer_to() points into (the
// stack hands that very buffer to its invite). There is no way to change or refuse the
// target through the API, and the text is taken as it came, URI headers included
// (a "?Route=" lands on top of the account's route in the INVITE), with any transport
// (one the stack has no transport for makes its invite fail, and it then dereferences
// the missing call and crashes). So the bridge overwrites those bytes in place, within
// the length they have, during the Referred report, and reads them back: only a
// write that reads back as written counts. This relies on the stack's internals of
// 5.1.65; the transfer tests against real peers are its safety net.
bool overwriteReferTarget(const std::shared_ptr<Call> &call, const std::string &replacement)
{
    const char *stored = linphone_call_get_refer_to(call->cPtr());
    if (!stored || replacement.empty() || replacement.find('\0') != std::string::npos) return false;
    const size_t length = std::strlen(stored);
    if (replacement.size() > length) return false;
    char *bytes = const_cast<char *>(stored);
    std::memset(bytes, 0, length);
    std::memcpy(bytes, replacement.data(), replacement.size());
    const char *again = linphone_call_get_refer_to(call->cPtr());
    return again == stored && replacement == again;
}

// Dialled instead of a refused transfer target: with IPv6 off (as the engine runs the
// stack) the address cannot be resolved, so the stack's call fails on this host
// before anything is sent, and the stack resumes the held call by itself. It names a
// transport the stack has (even one that is not bound): for one it has not, the
// invite fails at once, which crashes the stack. Empty when IPv6 is on or no
// transport is there.
std::string unreachableTarget(LinphoneCore *core)
{
    if (linphone_core_ipv6_enabled(core)) return {};
    LinphoneTransports *transports = linphone_core_get_transports(core);
    if (!transports) return {};
    std::string target;
    if (linphone_transports_get_udp_port(transports) != 0) {
        target = "sip:[::]";
    } else if (linphone_transports_get_tls_port(transports) != 0) {
        target = "sips:[::]";
    } else if (linphone_transports_get_tcp_port(transports) != 0) {
        target = "sip:[::];transport=tcp";
    }
    linphone_transports_unref(transports);
    return target;
}

// Checks a transfer the other side asked for and has the stack call the target, during
// the report (the stack holds the call and dials as soon as the report returns): an
// allowed target as its plain form through the call's account, with the account's
// media security; a refused one as a target that fails before anything leaves, so that
// neither the target nor the account's proxy hears of it.
void handleReferred(EngineState &state, KsipCall &kc)
{
    const std::string target = kc.call->getReferTo();
    const KsipAccount *account = findAccount(state, kc.accountId);
    const std::string domain = account ? accountDomain(*account) : std::string();
    std::string why;
    bool allowed = transferTargetAllowed(target, domain, why);
    const std::string plain = allowed ? plainTransferTarget(target) : std::string();
    if (allowed && !overwriteReferTarget(kc.call, plain)) {
        allowed = false;
        why = "the target could not be given to the stack in its plain form";
    }
    auto core = state.core->cPtr();
    bool unreachable = false;
    if (!allowed) {
        const std::string nowhere = unreachableTarget(core);
        unreachable = !nowhere.empty() && overwriteReferTarget(kc.call, nowhere);
        if (!unreachable)
            deliverEvent(events::log(2, "warning ksip: refused transfer target could not be replaced, the stack's "
                                        "call to it goes to the account's proxy and is ended at once"));
    }
    // The stack places the new call through its default account: the call's account for
    // an allowed target (the INVITE leaves through the account's proxy or registrar,
    // never straight to the target), none for the unreachable one (an account's route
    // would send even that to the proxy).
    auto previousDefault = state.core->getDefaultAccount();
    if (unreachable) {
        linphone_core_set_default_account(core, nullptr);
    } else if (account && account->account) {
        state.core->setDefaultAccount(account->account);
    }
    kc.referred = true;
    pendingOutgoing = PendingOutgoing{kc.accountId, true, !allowed, kc.call};
    // The stack would place the call with its core-wide media settings, SDES keys
    // included whatever the account says: it is placed here, with the account's
    // setting, and the stack then places no call of its own. A refused target gets
    // no encryption at all, so that no key reaches it.
    auto params = state.core->createCallParams(nullptr);
    params->enableAudio(true);
    params->enableVideo(false);
    applySrtp(*params, allowed && account ? account->srtpUse : 0);
    if (allowed) {
        deliverEvent(events::transferRequest(kc.id, plain));
    } else {
        // The stack holds the call before it dials and resumes it once the dialled call
        // failed. It cannot be kept from holding: a media update started here makes the
        // stack's dialling fail, which crashes it (liblinphone 5.1).
        deliverEvent(events::log(2, "warning ksip: transfer request refused (" + why + "): " + target));
        kc.undoTransferHold = kc.call->getState() == Call::State::StreamsRunning;
    }
    // A call the stack cannot add (the most calls it takes) would crash it as well.
    const int maxCalls = linphone_core_get_max_calls(core);
    const int calls = linphone_core_get_calls_nb(core);
    if (calls >= maxCalls) linphone_core_set_max_calls(core, calls + 1);
    auto call = kc.call; // the stack's reports below may end `kc`
    linphone_core_start_refered_call(core, call->cPtr(), params->cPtr());
    pendingOutgoing.reset();
    if (calls >= maxCalls) linphone_core_set_max_calls(core, maxCalls);
    if (unreachable) linphone_core_set_default_account(core, previousDefault ? previousDefault->cPtr() : nullptr);
}

void eraseCall(EngineState &state, KsipCall &kc)
{
    std::lock_guard lock(state.stateLock);
    if (kc.dtmfTimer != 0) state.stack.cancelTimer(kc.dtmfTimer);
    if (kc.referer || kc.referred) keepAfterEnd(state, {kc.call, kc.referer});
    auto it = state.calls.find(kc.id);
    if (it != state.calls.end() && it->second.get() == &kc) state.calls.erase(it);
}

// The end of a call the other side answered without the encryption the account requires.
constexpr const char *kPlainAnswerReason = "Gegenseite ohne Verschlüsselung (SRTP)";

// What RFC 4733 telephone events can carry.
constexpr const char *kDtmfDigits = "0123456789*#ABCD";

void onDtmfTimer(int32_t callId);

// Hands the next queued digit of the call to the stack and sets the timer for the
// one after it, as far apart as the stack spaces the digits of a sequence itself.
// A single digit never meets a sequence still playing, so none is refused.
void sendNextDtmf(EngineState &state, KsipCall &kc)
{
    kc.dtmfTimer = 0;
    if (kc.dtmfQueue.empty() || !kc.call) return;
    const char digit = kc.dtmfQueue.front();
    kc.dtmfQueue.erase(0, 1);
    if (kc.call->sendDtmf(digit) != 0)
        deliverEvent(events::log(2, "warning ksip: DTMF digit " + std::string(1, digit) + " of call " +
                                        std::to_string(kc.id) + " could not be sent"));
    const int delayMs = std::max(40, state.core->getConfig()->getInt("net", "dtmf_delay_ms", 200));
    const int32_t id = kc.id;
    kc.dtmfTimer = state.stack.addTimer(std::chrono::milliseconds(delayMs), [id] { onDtmfTimer(id); });
}

void onDtmfTimer(int32_t callId)
{
    EngineState *state = runningState();
    if (!state) return;
    std::lock_guard lock(state->stateLock);
    KsipCall *kc = findCall(*state, callId);
    if (!kc) return; // the call ended: its digits went with it
    kc->dtmfTimer = 0;
    if (kc->dtmfQueue.empty()) return;
    const auto s = kc->call ? kc->call->getState() : Call::State::End;
    if (s == Call::State::End || s == Call::State::Error || s == Call::State::Released) {
        kc->dtmfQueue.clear();
        return;
    }
    sendNextDtmf(*state, *kc);
}

// Places a call anew as RTP/SAVP after its RTP/AVP offer with optional SRTP was refused;
// when that cannot be placed, the call ends with the refusal it had.
void offerSavp(EngineState &state, KsipCall &kc, const CallEndInfo &refusal)
{
    kc.awaitingRetry = false;
    KsipAccount *account = findAccount(state, kc.accountId);
    std::shared_ptr<Call> call;
    if (account && account->account) {
        auto params = state.core->createCallParams(nullptr);
        params->enableAudio(true);
        params->enableVideo(false);
        params->setMediaEncryption(linphone::MediaEncryption::SRTP);
        linphone_call_params_enable_mandatory_media_encryption(params->cPtr(), false);
        params->enableCapabilityNegotiations(false);
        deliverEvent(events::log(3, "message ksip: call " + std::to_string(kc.id) + " refused with " +
                                        std::to_string(refusal.code) + " for RTP/AVP, offered again as RTP/SAVP"));
        auto previousDefault = state.core->getDefaultAccount();
        state.core->setDefaultAccount(account->account);
        pendingOutgoing = PendingOutgoing{kc.accountId, false, false, nullptr, kc.id};
        const int32_t id = kc.id;
        call = state.core->inviteAddressWithParams(kc.dialled, params);
        pendingOutgoing.reset();
        if (previousDefault) state.core->setDefaultAccount(previousDefault);
        KsipCall *again = findCall(state, id);
        if (call || !again) return; // placed (and reported), or ended inside the invite
    }
    for (const auto &report : kc.states.onStackState(StackCallState::Error, refusal)) emitCallState(kc, report);
    eraseCall(state, kc);
}

// Looks the call up on the stack thread and runs `work` there under the state lock.
template <typename F> int32_t withCall(int32_t callId, F &&work)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        std::lock_guard lock(state->stateLock);
        KsipCall *kc = findCall(*state, callId);
        if (!kc || !kc->call) return -4;
        if (!findAccount(*state, kc->accountId) && kc->accountId >= 0) {
            // Its account was removed while the call lived: the call goes with it.
            dropAccountCalls(*state, kc->accountId);
            return -4;
        }
        return work(*state, *kc);
    });
}

} // namespace

void CoreListener::onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<Call> &call,
                                      Call::State stackState, const std::string &)
{
    EngineState *state = gState.load();
    if (!state || !call) return;
    const void *key = call->cPtr();

    KsipCall *kc = nullptr;
    bool fresh = false;
    {
        std::lock_guard lock(state->stateLock);
        kc = findByKey(*state, key);
        if (!kc && pendingOutgoing && pendingOutgoing->continues >= 0) {
            kc = findCall(*state, pendingOutgoing->continues);
            if (kc) {
                kc->key = key;
                kc->call = call;
            }
        }
        if (kc && kc->awaitingRetry) return; // the refused offer's last reports
        if (!kc) {
            if (stackState == Call::State::End || stackState == Call::State::Error ||
                stackState == Call::State::Released || stackState == Call::State::Idle)
                return; // already forgotten (shut down or dropped with its account)
            const bool incoming = call->getDir() == linphone::Call::Dir::Incoming;
            auto created = std::make_unique<KsipCall>(state->nextCallId++, incoming);
            created->key = key;
            created->call = call;
            if (incoming) {
                created->accountId = accountOfIncoming(*state, call);
            } else if (pendingOutgoing) {
                created->accountId = pendingOutgoing->accountId;
            }
            kc = created.get();
            state->calls[kc->id] = std::move(created);
            fresh = true;
        }
    }

    const bool refusedTransfer = fresh && !kc->incoming && pendingOutgoing && pendingOutgoing->refuse;
    if (fresh && !kc->incoming && pendingOutgoing && pendingOutgoing->transfer) {
        kc->referer = pendingOutgoing->referer;
        pendingOutgoing.reset();
    }
    if (refusedTransfer) {
        // The stack's call for a refused transfer fails on this host by itself (see
        // handleReferred); where its target could not be replaced, it is ended as soon
        // as the stack lets go of it. The application never hears of it.
        kc->silent = true;
        const int32_t id = kc->id;
        state->stack.post([state, id] {
            if (gState.load() != state) return;
            std::lock_guard again(state->stateLock);
            KsipCall *refused = findCall(*state, id);
            if (refused && refused->call) refused->call->terminate();
        });
    }

    if (fresh && kc->incoming) {
        // An offer the account's media security cannot take is refused, after this
        // report, and the refusal reported like any other: plain RTP to an account that
        // requires SRTP (the stack usually refuses those itself), SRTP only to an
        // account without SRTP (the stack would answer it with no media at all).
        auto remote = call->getRemoteParams();
        const bool srtpOffer = remote && remote->getMediaEncryption() == linphone::MediaEncryption::SRTP;
        const int32_t use = srtpUseOf(*state, kc->accountId);
        const char *why = use == 2 && !srtpOffer  ? "without SRTP refused (488), the account requires SRTP"
                          : use == 0 && srtpOffer ? "with SRTP only refused (488), the account does not use SRTP"
                                                  : nullptr;
        if (why) {
            deliverEvent(events::log(2, std::string("warning ksip: incoming call ") + why));
            const int32_t id = kc->id;
            state->stack.post([state, id] {
                if (gState.load() != state) return;
                std::lock_guard again(state->stateLock);
                KsipCall *plain = findCall(*state, id);
                if (plain && plain->call && isRingingIncoming(plain->call)) refuse(*plain, 488);
            });
        }
    }

    if (fresh && kc->incoming) {
        // Announced before any state of the call, so that the application knows the
        // call as a new incoming one.
        std::string ringtone;
        if (auto remote = call->getRemoteParams())
            ringtone = trimHeaderText(remote->getCustomHeader("X-Kavoro-Ringtone"));
        auto log = call->getCallLog();
        if (log) announcedIncoming.insert(log->getCallId());
        deliverEvent(events::incomingCall(kc->id, kc->accountId, addressText(call->getRemoteAddress()),
                                          call->getRemoteContact(), log ? log->getCallId() : std::string(), ringtone));
    }

    if (stackState == Call::State::Referred) {
        handleReferred(*state, *kc);
        std::lock_guard lock(state->stateLock);
        kc = findByKey(*state, key);
        if (!kc) return;
    }
    if (stackState == Call::State::Connected && !kc->connectedAt) kc->connectedAt = Clock::now();
    if (kc->muted && isMediaState(stackState)) call->setMicrophoneMuted(true);

    if (kc->undoTransferHold && stackState == Call::State::Paused) {
        const int32_t id = kc->id;
        state->stack.post([state, id] {
            if (gState.load() != state) return;
            std::lock_guard again(state->stateLock);
            KsipCall *held = findCall(*state, id);
            if (held && held->call && held->call->getState() == Call::State::Paused && held->call->resume() != 0)
                deliverEvent(events::log(2, "warning ksip: call " + std::to_string(id) +
                                                " could not be resumed after a refused transfer"));
        });
    }
    // The hold the stack put on the call for the refused transfer is not news.
    const bool hideMedia = kc->undoTransferHold && stackState == Call::State::Paused;
    if (stackState == Call::State::Resuming || stackState == Call::State::End || stackState == Call::State::Error)
        kc->undoTransferHold = false;

    if (stackState == Call::State::Connected && !kc->incoming && srtpUseOf(*state, kc->accountId) == 2) {
        auto remote = call->getRemoteParams();
        if (remote && remote->getMediaEncryption() != linphone::MediaEncryption::SRTP && !kc->answeredPlain) {
            kc->answeredPlain = true;
            deliverEvent(events::log(2, "warning ksip: call " + std::to_string(kc->id) + " to " +
                                            addressText(call->getRemoteAddress()) +
                                            " answered without SRTP and ended, the account requires SRTP"));
        }
    }
    CallEndInfo endInfo = endInfoOf(call);
    if ((stackState == Call::State::Error || stackState == Call::State::End) && !kc->incoming &&
        !kc->states.connected() && !kc->savpRetried && kc->dialled && !kc->referer && !kc->silent &&
        (endInfo.code == 488 || endInfo.code == 415) && srtpUseOf(*state, kc->accountId) == 1) {
        // The peer takes SDES only as RTP/SAVP: offer that once more, after this report.
        kc->savpRetried = true;
        kc->awaitingRetry = true;
        const int32_t id = kc->id;
        state->stack.post([state, id, endInfo] {
            if (gState.load() != state) return;
            std::lock_guard again(state->stateLock);
            KsipCall *refused = findCall(*state, id);
            if (refused) offerSavp(*state, *refused, endInfo);
        });
        return;
    }
    if (kc->answeredPlain && (stackState == Call::State::End || stackState == Call::State::Error))
        endInfo = CallEndInfo{"SIP", 488, kPlainAnswerReason};
    const auto reports = kc->states.onStackState(static_cast<StackCallState>(stackState), endInfo);
    if (!kc->silent) {
        for (const auto &report : reports) emitCallState(*kc, report);
        if (isMediaState(stackState) && !kc->states.disconnected() && !hideMedia) emitMediaState(*kc, stackState);
    }

    if (kc->states.disconnected()) eraseCall(*state, *kc);
}

void CoreListener::onCallLogUpdated(const std::shared_ptr<linphone::Core> &,
                                    const std::shared_ptr<linphone::CallLog> &callLog)
{
    if (!gState.load() || !callLog || callLog->getDir() != linphone::Call::Dir::Incoming) return;
    if (announcedIncoming.erase(callLog->getCallId()) != 0) return;
    // Refused by the stack before the bridge saw the call: a plain offer to an account
    // that requires SRTP, for one.
    auto error = callLog->getErrorInfo();
    const int code = error ? error->getProtocolCode() : 0;
    std::string text = "warning ksip: incoming call from " + addressText(callLog->getFromAddress()) + " refused";
    if (code > 0) text += ": " + std::to_string(code) + " " + reasonPhrase(uint32_t(code));
    if (code == 488) text += " (no SRTP offered, the account requires SRTP)";
    deliverEvent(events::log(2, text));
}

void CoreListener::onDtmfReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<Call> &call, int dtmf)
{
    EngineState *state = gState.load();
    if (!state || !call) return;
    std::lock_guard lock(state->stateLock);
    KsipCall *kc = findByKey(*state, call->cPtr());
    if (!kc) return;
    deliverEvent(events::dtmf(kc->id, std::string(1, static_cast<char>(dtmf))));
}

void CoreListener::onTransferStateChanged(const std::shared_ptr<linphone::Core> &,
                                          const std::shared_ptr<Call> &transferred, Call::State callState)
{
    EngineState *state = gState.load();
    if (!state || !transferred) return;
    std::lock_guard lock(state->stateLock);
    KsipCall *kc = findByKey(*state, transferred->cPtr());
    if (!kc || kc->transferFinal) return;

    // The stack turns the other side's NOTIFY into the state of the call at the target.
    uint32_t status = 0;
    std::string reason;
    bool final = false;
    switch (callState) {
    case Call::State::OutgoingProgress:
        status = 100;
        reason = "Trying";
        break;
    case Call::State::OutgoingRinging:
    case Call::State::OutgoingEarlyMedia:
        status = 180;
        reason = "Ringing";
        break;
    case Call::State::Connected:
    case Call::State::StreamsRunning:
        status = 200;
        reason = "OK";
        final = true;
        break;
    case Call::State::Error:
    case Call::State::End:
        status = 500;
        reason = "Transfer failed";
        final = true;
        break;
    default: return;
    }
    if (status == kc->transferStatus && !final) return;
    kc->transferStatus = status;
    kc->transferFinal = final;
    deliverEvent(events::transferStatus(kc->id, status, reason, final));

    if (status == 200) {
        // The transfer is done: the transferred call has no purpose left. The stack
        // usually ends it by itself; make sure it does, after this report.
        const int32_t id = kc->id;
        state->stack.post([state, id] {
            if (gState.load() != state) return;
            std::lock_guard again(state->stateLock);
            KsipCall *done = findCall(*state, id);
            if (!done || !done->call) return;
            const auto s = done->call->getState();
            if (s != Call::State::End && s != Call::State::Released && s != Call::State::Error) done->call->terminate();
        });
    }
}

void dropAccountCalls(EngineState &state, int32_t accountId)
{
    std::lock_guard lock(state.stateLock);
    std::vector<std::pair<int32_t, std::shared_ptr<Call>>> ending;
    for (auto &[id, kc] : state.calls)
        if (kc->accountId == accountId && kc->call) ending.emplace_back(id, kc->call);
    // Ended while still known, so that their DISCONNECTED report goes out; whatever
    // the stack has not reported ended yet is forgotten all the same.
    for (auto &[id, call] : ending) call->terminate();
    for (auto &[id, call] : ending) {
        auto it = state.calls.find(id);
        if (it == state.calls.end() || it->second->call != call) continue;
        for (const auto &report : it->second->states.onStackState(StackCallState::End, {}))
            if (!it->second->silent) emitCallState(*it->second, report);
        eraseCall(state, *it->second);
    }
}

void reconnectCallAudio(EngineState &state)
{
    std::lock_guard lock(state.stateLock);
    auto input = state.core->getDefaultInputAudioDevice();
    auto output = state.core->getDefaultOutputAudioDevice();
    for (auto &[id, kc] : state.calls) {
        if (!kc->call) continue;
        const auto s = kc->call->getState();
        if (s == Call::State::Paused || s == Call::State::Pausing) continue; // held here: stays disconnected
        if (input) kc->call->setInputAudioDevice(std::const_pointer_cast<linphone::AudioDevice>(input));
        if (output) kc->call->setOutputAudioDevice(std::const_pointer_cast<linphone::AudioDevice>(output));
        if (kc->muted) kc->call->setMicrophoneMuted(true);
    }
}

void prepareFirstCall(EngineState &state)
{
    if (!state.core) return;
    // The stack loads the grammar of the SDP capability attributes (offered with optional
    // SRTP) on first use, about a millisecond or more, and parses the first offer and the
    // first addresses of a call with parsers that are cold until then. One offer of the
    // shape a call sends and one address take all of that here, on no call's time.
    static constexpr const char *kOffer = "v=0\r\n"
                                          "o=- 1 1 IN IP4 127.0.0.1\r\n"
                                          "s=-\r\n"
                                          "c=IN IP4 127.0.0.1\r\n"
                                          "t=0 0\r\n"
                                          "m=audio 9 RTP/AVP 9 0 8 101\r\n"
                                          "a=rtpmap:101 telephone-event/8000\r\n"
                                          "a=tcap:1 RTP/SAVP\r\n"
                                          // An all-zero placeholder: only the shape is parsed.
                                          "a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"
                                          "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
                                          "a=pcfg:1 t=1 a=1\r\n"
                                          "a=rtcp-fb:* trr-int 1000\r\n";
    if (belle_sdp_session_description_t *offer = belle_sdp_session_description_parse(kOffer))
        belle_sip_object_unref(offer);
    if (belle_sdp_attribute_t *tcap = belle_sdp_attribute_create("tcap", "1 RTP/SAVP")) belle_sip_object_unref(tcap);
    auto params = state.core->createCallParams(nullptr);
    if (params) applySrtp(*params, 1);
    linphone::Factory::get()->createAddress("\"Warm\" <sip:warm-up@127.0.0.1:5060;transport=udp>");
}

void shutdownCalls(EngineState &state)
{
    std::lock_guard lock(state.stateLock);
    for (auto &[id, kc] : state.calls) {
        for (const auto &report : kc->states.onStackState(StackCallState::End, {})) emitCallState(*kc, report);
    }
    state.calls.clear();
    afterlife.clear();
    pendingOutgoing.reset();
    announcedIncoming.clear();
    forgetAudioDefaults();
}

} // namespace ksip

using namespace ksip;

extern "C" {

int32_t ksip_call_make(int32_t acc_id, const char *dst_uri, const char *extra_headers)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    if (!dst_uri || !*dst_uri) return -3;
    const auto headers = parseExtraHeaders(extra_headers);
    if (!headers) return -3;
    const std::string destination = dst_uri;

    return state->stack.run([&]() -> int32_t {
        std::lock_guard lock(state->stateLock);
        KsipAccount *account = findAccount(*state, acc_id);
        if (!account || !account->account) return -4;
        auto core = state->core;
        // The destination is a complete SIP URI. The stack's URL interpretation would
        // build a throw-away account with all its parameters on every call to find a
        // dial plan for it (about a millisecond, before the INVITE leaves).
        auto address = linphone::Factory::get()->createAddress(destination);
        if (!address) return KSIP_ERROR("makeCall", "Invalid destination URI", -5);

        auto params = core->createCallParams(nullptr);
        params->enableAudio(true);
        params->enableVideo(false);
        // The extra headers belong to the INVITE alone. As call parameters the stack would
        // repeat them on every re-INVITE and the BYE; as header fields of the request
        // URI they go into the initial request only.
        for (const auto &header : *headers) address->setHeader(header.name, header.value);
        applySrtp(*params, account->srtpUse);

        // Call parameters take no account in this stack version: the stack places the
        // call through its default account, so the call's account is made the default
        // for the moment of the invite.
        auto previousDefault = core->getDefaultAccount();
        core->setDefaultAccount(account->account);
        pendingOutgoing = PendingOutgoing{acc_id, false, false};
        const int32_t firstId = state->nextCallId;
        auto call = core->inviteAddressWithParams(address, params);
        pendingOutgoing.reset();
        if (previousDefault) core->setDefaultAccount(previousDefault);
        if (!call) {
            // Forget whatever the stack reported of the failed call.
            for (auto it = state->calls.lower_bound(firstId); it != state->calls.end();) it = state->calls.erase(it);
            return KSIP_ERROR("makeCall", "The call could not be placed", -5);
        }
        if (KsipCall *kc = findByKey(*state, call->cPtr())) {
            kc->dialled = address;
            return kc->id;
        }
        // Ended inside the stack's invite: its events are out, the identifier is spent.
        return firstId < state->nextCallId ? firstId : KSIP_ERROR("makeCall", "The call was not reported", -5);
    });
}

int32_t ksip_call_make_no_headers(int32_t acc_id, const char *dst_uri)
{
    return ksip_call_make(acc_id, dst_uri, nullptr);
}

int32_t ksip_call_answer(int32_t call_id, int32_t status_code)
{
    const int status = status_code < 1 ? 200 : status_code;
    return withCall(call_id, [&](EngineState &state, KsipCall &kc) -> int32_t {
        auto call = kc.call;
        if (!isRingingIncoming(call)) return KSIP_ERROR("answer", "The call is not ringing", -5);
        if (status >= 300) return refuse(kc, status);
        if (status >= 200) {
            auto params = state.core->createCallParams(call);
            params->enableVideo(false);
            applySrtp(*params, srtpUseOf(state, kc.accountId));
            if (call->acceptWithParams(params) != 0) return KSIP_ERROR("answer", "The call could not be answered", -5);
            return 0;
        }
        // The stack has answered 180 already; 183 opens early media.
        if (status == 183 && call->acceptEarlyMedia() != 0)
            return KSIP_ERROR("answer", "Early media could not be started", -5);
        return 0;
    });
}

int32_t ksip_call_hangup(int32_t call_id, int32_t status_code)
{
    const int status = status_code < 1 ? 200 : status_code;
    return withCall(call_id, [&](EngineState &, KsipCall &kc) -> int32_t {
        auto call = kc.call;
        // An unanswered incoming call is refused; a code that would answer it declines it.
        if (isRingingIncoming(call)) return refuse(kc, status < 300 ? 603 : status);
        if (call->terminate() != 0) return KSIP_ERROR("hangup", "The call could not be ended", -5);
        return 0;
    });
}

int32_t ksip_call_hold(int32_t call_id)
{
    return withCall(call_id, [&](EngineState &, KsipCall &kc) -> int32_t {
        if (kc.call->pause() != 0) return KSIP_ERROR("setHold", "The call could not be held", -5);
        return 0;
    });
}

int32_t ksip_call_unhold(int32_t call_id)
{
    return withCall(call_id, [&](EngineState &, KsipCall &kc) -> int32_t {
        if (kc.call->resume() != 0) return KSIP_ERROR("reinvite", "The call could not be resumed", -5);
        return 0;
    });
}

int32_t ksip_call_send_dtmf(int32_t call_id, const char *digits)
{
    return withCall(call_id, [&](EngineState &state, KsipCall &kc) -> int32_t {
        if (!digits) return -3;
        std::string accepted;
        for (const char *c = digits; *c; ++c) {
            const char digit = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
            if (!std::strchr(kDtmfDigits, digit)) return -3;
            accepted += digit;
        }
        kc.dtmfQueue += accepted;
        if (kc.dtmfTimer == 0) sendNextDtmf(state, kc);
        return 0;
    });
}

int32_t ksip_call_transfer(int32_t call_id, const char *dst_uri)
{
    return withCall(call_id, [&](EngineState &state, KsipCall &kc) -> int32_t {
        if (!dst_uri || !*dst_uri) return -3;
        auto address = state.core->interpretUrl(dst_uri);
        if (!address) return KSIP_ERROR("xfer", "Invalid destination URI", -5);
        kc.transferStatus = 0;
        kc.transferFinal = false;
        if (kc.call->transferTo(address) != 0) return KSIP_ERROR("xfer", "The transfer could not be sent", -5);
        return 0;
    });
}

int32_t ksip_call_transfer_attended(int32_t call_id, int32_t dst_call_id)
{
    return withCall(call_id, [&](EngineState &state, KsipCall &kc) -> int32_t {
        KsipCall *target = findCall(state, dst_call_id);
        if (!target || target == &kc || !target->call) return -3;
        kc.transferStatus = 0;
        kc.transferFinal = false;
        if (kc.call->transferToAnother(target->call) != 0)
            return KSIP_ERROR("xferReplaces", "The transfer could not be sent", -5);
        return 0;
    });
}

int32_t ksip_call_set_mute(int32_t call_id, int32_t mute)
{
    return withCall(call_id, [&](EngineState &, KsipCall &kc) -> int32_t {
        kc.muted = mute != 0;
        kc.call->setMicrophoneMuted(kc.muted);
        return 0;
    });
}

} // extern "C"
