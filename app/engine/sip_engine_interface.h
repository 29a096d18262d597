#pragma once

// The SIP engine's operations as the application uses them. The real engine
// (SipEngine, over the bridge) and the scripted stand-in of the tests implement it;
// everything above the engine layer depends on this interface only.
//
// Results are the bridge's integers unchanged (0 success, -1 not running, -2 already
// running, -3 bad argument, -4 unknown account or call, > 0 a SIP/stack status, -5 a
// stack error); sipResultError/sipIdentifierError turn them into SipEngineError.

#include "sip_account_config.h"
#include "sip_audio_device.h"
#include "sip_engine_error.h"
#include "sip_event.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace kavoro {

// The identifier of an added account, or why adding it failed.
struct SipAccountAdded {
    int32_t accId = -1;
    std::optional<SipEngineError> error;
    bool ok() const { return !error; }
};

class SipEngineInterface : public QObject {
    Q_OBJECT

public:
    explicit SipEngineInterface(QObject *parent = nullptr);

    // Set by the owner after a successful start and cleared after shutdown; the engine
    // itself never restarts.
    bool isRunning() const { return running_; }
    void setRunning(bool running) { running_ = running; }

    // Lifecycle
    virtual QString version() const = 0;                                   // ksip_version
    virtual int32_t start(const QString &userAgent, int32_t logLevel) = 0; // ksip_init
    // ksip_init without holding up the caller's thread: `done` gets start's result on this
    // object's thread, always after startAsync has returned. `afterStart` runs after a
    // successful start and before `done`, on the thread the start ran on. Here it runs start
    // and queues the result; an engine whose start takes long runs it elsewhere.
    virtual void startAsync(const QString &userAgent, int32_t logLevel, std::function<void(int32_t)> done,
                            std::function<void()> afterStart = {});
    virtual int32_t shutdown() = 0;                      // ksip_shutdown
    virtual int32_t setCaPem(const QByteArray &pem) = 0; // ksip_set_ca_pem

    // Accounts and registration
    virtual SipAccountAdded addAccount(const SipAccountConfig &config) = 0; // ksip_account_add
    virtual int32_t removeAccount(int32_t accId) = 0;
    virtual int32_t setRegistration(int32_t accId, bool on) = 0;
    virtual int32_t setSuspended(bool suspended) = 0;
    virtual bool isSuspended() = 0;
    virtual int32_t handleIpChange() = 0;

    // Calls. makeCall passes no header text at all when `headers` is empty.
    virtual int32_t makeCall(int32_t accId, const QString &dstUri, const QString &headers) = 0;
    virtual int32_t makeCallNoHeaders(int32_t accId, const QString &dstUri) = 0;
    // makeCall without holding up the caller's thread while the stack builds the call and
    // sends its INVITE: `done` gets makeCall's result on this object's thread, and the
    // events the bridge raised meanwhile reach the handlers after it, in their order. Here
    // it runs makeCall and calls `done` before returning; the real engine runs it elsewhere.
    virtual void makeCallAsync(int32_t accId, const QString &dstUri, const QString &headers,
                               std::function<void(int32_t)> done);
    virtual int32_t answerCall(int32_t callId, int32_t statusCode) = 0;
    virtual int32_t hangupCall(int32_t callId, int32_t statusCode) = 0;
    virtual int32_t holdCall(int32_t callId) = 0;
    virtual int32_t unholdCall(int32_t callId) = 0;
    virtual int32_t sendDtmf(int32_t callId, const QString &digits) = 0;
    virtual int32_t transfer(int32_t callId, const QString &dstUri) = 0;
    virtual int32_t transferAttended(int32_t callId, int32_t dstCallId) = 0;
    virtual int32_t setMute(int32_t callId, bool mute) = 0;

    // Audio devices. An absent or unreadable device list is an empty list.
    virtual QList<SipAudioDevice> listAudioDevices() = 0;
    virtual int32_t setAudioDevices(int32_t captureDevice, int32_t playbackDevice) = 0;
    virtual int32_t enableAudio(bool on) = 0;
    virtual bool isAudioEnabled() = 0;

signals:
    // Always on this object's (the main) thread, never inside an engine operation:
    // an event raised while an operation runs arrives after that operation returned.
    void eventReceived(const kavoro::SipEvent &event);

protected:
    // Callable from any thread: decodes one event text and queues the event to this
    // object's thread. Texts that do not decode are dropped without a trace.
    void deliverEventText(const QByteArray &text);

private:
    bool running_ = false;
};

} // namespace kavoro
