/*
 * Answers engine operations from a script instead of a SIP stack. The operations pass their bridge
 * name and arguments to run(), which logs the call, raises the events scripted for it and picks
 * the result. Accounts and calls draw their identifiers from two counters, while suspension and
 * audio state are plain members that follow successful operations. Tests script results and events
 * beforehand and read the log afterwards.
 */
#include "scripted_sip_engine.h"

namespace testsupport {

using namespace kavoro;

void ScriptedSipEngine::setResult(const QString &operation, int32_t result)
{
    fixed_[operation] = result;
}

void ScriptedSipEngine::queueResult(const QString &operation, int32_t result)
{
    queued_[operation].push_back(result);
}

void ScriptedSipEngine::raiseDuring(const QString &operation, const QByteArray &eventJson)
{
    during_[operation].append(eventJson);
}

QList<ScriptedSipEngine::Call> ScriptedSipEngine::callsOf(const QString &operation) const
{
    QList<Call> out;
    for (const Call &call : calls_)
        if (call.operation == operation) out.append(call);
    return out;
}

int32_t ScriptedSipEngine::run(const QString &operation, QVariantList arguments, int32_t *nextIdentifier)
{
    // Logged before a result is chosen, so operations scripted to fail show up in calls() too.
    calls_.append(Call{operation, std::move(arguments)});
    // take() removes the events, so they are raised for one call only; the next call of the same
    // operation raises nothing unless scripted again.
    for (const QByteArray &text : during_.take(operation)) deliverEventText(text);
    int32_t result = 0;
    auto queued = queued_.find(operation);
    // A used-up queue stays in the hash as an empty entry, hence the second check. With results 5
    // and 6 queued and 9 fixed, four calls give 5, 6, 9, 9.
    if (queued != queued_.end() && !queued->empty()) {
        result = queued->front();
        queued->pop_front();
    } else if (fixed_.contains(operation)) {
        result = fixed_.value(operation);
    } else if (nextIdentifier) {
        result = *nextIdentifier;
    }
    // The counter follows the identifier given out: a scripted 7 makes the next one 8. A negative
    // result uses up no identifier, so after a first call failing with -1 the next unscripted call
    // still gets 0.
    if (nextIdentifier && result >= 0) *nextIdentifier = result + 1;
    return result;
}

int32_t ScriptedSipEngine::start(const QString &userAgent, int32_t logLevel)
{
    return run("ksip_init", {userAgent, logLevel});
}

int32_t ScriptedSipEngine::shutdown()
{
    return run("ksip_shutdown", {});
}

int32_t ScriptedSipEngine::setCaPem(const QByteArray &pem)
{
    return run("ksip_set_ca_pem", {pem});
}

SipAccountAdded ScriptedSipEngine::addAccount(const SipAccountConfig &config)
{
    // Kept before the result is known, so addedAccounts() includes accounts whose addition failed,
    // while account_ changes only on success.
    accounts_.append(config);
    const int32_t result = run("ksip_account_add", {config.domain, config.user}, &nextAccount_);
    if (auto error = sipIdentifierError("ksip_account_add", result)) return {-1, error};
    account_ = result;
    return {result, std::nullopt};
}

int32_t ScriptedSipEngine::removeAccount(int32_t accId)
{
    // The account is forgotten whatever result is scripted; removing another identifier leaves it
    // in place.
    if (account_ == accId) account_.reset();
    return run("ksip_account_remove", {accId});
}

int32_t ScriptedSipEngine::setRegistration(int32_t accId, bool on)
{
    return run("ksip_account_set_registration", {accId, on});
}

int32_t ScriptedSipEngine::setSuspended(bool value)
{
    const int32_t result = run("ksip_set_suspended", {value});
    if (result == 0) suspended = value;
    return result;
}

bool ScriptedSipEngine::isSuspended()
{
    // Run for the log and the events; the answer comes from the member, not from a scripted
    // result.
    run("ksip_is_suspended", {});
    return suspended;
}

int32_t ScriptedSipEngine::handleIpChange()
{
    return run("ksip_handle_ip_change", {});
}

int32_t ScriptedSipEngine::makeCall(int32_t accId, const QString &dstUri, const QString &headers)
{
    return run("ksip_call_make", {accId, dstUri, headers}, &nextCall_);
}

void ScriptedSipEngine::makeCallAsync(int32_t accId, const QString &dstUri, const QString &headers,
                                      std::function<void(int32_t)> done)
{
    if (!holdMakes) {
        SipEngineInterface::makeCallAsync(accId, dstUri, headers, std::move(done));
        return;
    }
    heldMake_ = [this, accId, dstUri, headers, done = std::move(done)] {
        SipEngineInterface::makeCallAsync(accId, dstUri, headers, done);
    };
}

void ScriptedSipEngine::finishHeldMake()
{
    // Emptied before it runs, so makeHeld() is already false while the call is made, and a second
    // finishHeldMake() does nothing.
    if (auto make = std::exchange(heldMake_, nullptr)) make();
}

int32_t ScriptedSipEngine::makeCallNoHeaders(int32_t accId, const QString &dstUri)
{
    return run("ksip_call_make_no_headers", {accId, dstUri}, &nextCall_);
}

int32_t ScriptedSipEngine::answerCall(int32_t callId, int32_t statusCode)
{
    return run("ksip_call_answer", {callId, statusCode});
}

int32_t ScriptedSipEngine::hangupCall(int32_t callId, int32_t statusCode)
{
    return run("ksip_call_hangup", {callId, statusCode});
}

int32_t ScriptedSipEngine::holdCall(int32_t callId)
{
    return run("ksip_call_hold", {callId});
}

int32_t ScriptedSipEngine::unholdCall(int32_t callId)
{
    return run("ksip_call_unhold", {callId});
}

int32_t ScriptedSipEngine::sendDtmf(int32_t callId, const QString &digits)
{
    return run("ksip_call_send_dtmf", {callId, digits});
}

int32_t ScriptedSipEngine::transfer(int32_t callId, const QString &dstUri)
{
    return run("ksip_call_transfer", {callId, dstUri});
}

int32_t ScriptedSipEngine::transferAttended(int32_t callId, int32_t dstCallId)
{
    return run("ksip_call_transfer_attended", {callId, dstCallId});
}

int32_t ScriptedSipEngine::setMute(int32_t callId, bool mute)
{
    return run("ksip_call_set_mute", {callId, mute});
}

QList<SipAudioDevice> ScriptedSipEngine::listAudioDevices()
{
    run("ksip_audio_list_devices", {});
    return devices;
}

int32_t ScriptedSipEngine::setAudioDevices(int32_t captureDevice, int32_t playbackDevice)
{
    const int32_t result = run("ksip_audio_set_devices", {captureDevice, playbackDevice});
    // Choosing devices also switches audio on, even after enableAudio(false).
    if (result == 0) audioEnabled = true;
    return result;
}

int32_t ScriptedSipEngine::enableAudio(bool on)
{
    const int32_t result = run("ksip_audio_enable", {on});
    if (result == 0) audioEnabled = on;
    return result;
}

bool ScriptedSipEngine::isAudioEnabled()
{
    run("ksip_audio_is_enabled", {});
    return audioEnabled;
}

} // namespace testsupport
