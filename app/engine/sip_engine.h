#pragma once

// The application side of the SIP bridge: one engine per process, over ksip.h.
// Text arguments are handed to the bridge as NUL-terminated UTF-8 copies that live
// exactly for the call; every event text is decoded on the thread that raised it and
// re-emitted on the main thread (SipEngineInterface::eventReceived).

#include "sip_engine_interface.h"

#include "ksip.h"

#include <QByteArrayList>

#include <atomic>
#include <thread>

namespace kavoro {

// The bridge functions the engine calls. The defaults are the bridge itself; tests
// that check what the engine passes to the bridge put recording functions in.
struct KsipFunctions {
    const char *(*version)() = ksip_version;
    int32_t (*init)(const ksip_config *, ksip_event_callback) = ksip_init;
    int32_t (*shutdown)() = ksip_shutdown;
    int32_t (*setCaPem)(const char *) = ksip_set_ca_pem;
    void (*free)(char *) = ksip_free;
    int32_t (*accountAdd)(const ksip_account_config *) = ksip_account_add;
    int32_t (*accountRemove)(int32_t) = ksip_account_remove;
    int32_t (*accountSetRegistration)(int32_t, int32_t) = ksip_account_set_registration;
    int32_t (*setSuspended)(int32_t) = ksip_set_suspended;
    int32_t (*isSuspended)() = ksip_is_suspended;
    int32_t (*handleIpChange)() = ksip_handle_ip_change;
    int32_t (*callMake)(int32_t, const char *, const char *) = ksip_call_make;
    int32_t (*callMakeNoHeaders)(int32_t, const char *) = ksip_call_make_no_headers;
    int32_t (*callAnswer)(int32_t, int32_t) = ksip_call_answer;
    int32_t (*callHangup)(int32_t, int32_t) = ksip_call_hangup;
    int32_t (*callHold)(int32_t) = ksip_call_hold;
    int32_t (*callUnhold)(int32_t) = ksip_call_unhold;
    int32_t (*callSendDtmf)(int32_t, const char *) = ksip_call_send_dtmf;
    int32_t (*callTransfer)(int32_t, const char *) = ksip_call_transfer;
    int32_t (*callTransferAttended)(int32_t, int32_t) = ksip_call_transfer_attended;
    int32_t (*callSetMute)(int32_t, int32_t) = ksip_call_set_mute;
    char *(*audioListDevices)() = ksip_audio_list_devices;
    int32_t (*audioSetDevices)(int32_t, int32_t) = ksip_audio_set_devices;
    int32_t (*audioEnable)(int32_t) = ksip_audio_enable;
    int32_t (*audioIsEnabled)() = ksip_audio_is_enabled;
};

class SipEngine final : public SipEngineInterface {
    Q_OBJECT

public:
    // The process-wide engine over the real bridge; created on first use, which must
    // be on the main thread, and kept until the process ends.
    static SipEngine &shared();

    // An engine over other bridge functions (tests). The bridge has one event callback
    // per process: events go to the engine that started it last.
    explicit SipEngine(const KsipFunctions &functions);
    ~SipEngine() override;

    QString version() const override;
    // ksip_init with this user agent and log level, any local port, no STUN server and
    // a 200 ms echo tail. The caller checks isRunning() first and sets it on 0.
    int32_t start(const QString &userAgent, int32_t logLevel) override;
    // Runs ksip_init on a thread of its own: starting the stack loads its media layer
    // and takes a few hundred milliseconds. `done` gets the result on this object's
    // thread; the events the bridge raised meanwhile follow it, in their order. Another
    // start while one runs gets -2 without waiting.
    void startAsync(const QString &userAgent, int32_t logLevel, std::function<void(int32_t)> done,
                    std::function<void()> afterStart = {}) override;
    // While a start runs on its thread, waits for it first (the engine then stops as
    // it would after an ordinary start; the start's `done` still arrives).
    int32_t shutdown() override;
    int32_t setCaPem(const QByteArray &pem) override;

    SipAccountAdded addAccount(const SipAccountConfig &config) override;
    int32_t removeAccount(int32_t accId) override;
    int32_t setRegistration(int32_t accId, bool on) override;
    int32_t setSuspended(bool suspended) override;
    bool isSuspended() override;
    int32_t handleIpChange() override;

    int32_t makeCall(int32_t accId, const QString &dstUri, const QString &headers) override;
    int32_t makeCallNoHeaders(int32_t accId, const QString &dstUri) override;
    // Runs makeCall on a thread of its own. Another make while one runs gets -2 without
    // reaching the bridge: the events held for a make are released after its own result.
    // Shutting down or destroying the engine waits for a running make first.
    void makeCallAsync(int32_t accId, const QString &dstUri, const QString &headers,
                       std::function<void(int32_t)> done) override;
    int32_t answerCall(int32_t callId, int32_t statusCode) override;
    int32_t hangupCall(int32_t callId, int32_t statusCode) override;
    int32_t holdCall(int32_t callId) override;
    int32_t unholdCall(int32_t callId) override;
    int32_t sendDtmf(int32_t callId, const QString &digits) override;
    int32_t transfer(int32_t callId, const QString &dstUri) override;
    int32_t transferAttended(int32_t callId, int32_t dstCallId) override;
    int32_t setMute(int32_t callId, bool mute) override;

    QList<SipAudioDevice> listAudioDevices() override;
    int32_t setAudioDevices(int32_t captureDevice, int32_t playbackDevice) override;
    int32_t enableAudio(bool on) override;
    bool isAudioEnabled() override;

private:
    static void eventCallback(char *eventJson);
    int32_t startNow(const QString &userAgent, int32_t logLevel);
    // Runs `work` on `worker` and hands its result to `done` on this object's thread, the
    // events the bridge raised meanwhile after it; `ended` runs there first.
    void runHoldingEvents(std::thread &worker, std::function<int32_t()> work, std::function<void(int32_t)> done,
                          std::function<void()> ended);
    void joinStarter();
    void joinMaker();

    KsipFunctions functions_;
    std::thread starter_;
    std::thread maker_;
    // Set from makeCallAsync until its `done` ran (main thread only).
    bool making_ = false;
    // Set from startAsync until its `done` ran; read by start() on any thread.
    std::atomic<bool> starting_{false};
    // While set, event texts wait in heldEvents_ instead of being queued, so that they
    // reach the handlers after `done`. Both guarded by the event target's lock.
    bool holdEvents_ = false;
    QByteArrayList heldEvents_;
};

} // namespace kavoro
