#pragma once

// A scripted SIP engine for tests of the layers above the engine: records every
// operation with its arguments, answers with scripted results and raises scripted
// event texts through the same decoding and main-thread hop as the real engine.
// Operations are named by their bridge function ("ksip_call_make").

#include "engine/sip_engine_interface.h"

#include <QHash>
#include <QList>
#include <QVariantList>

#include <deque>

namespace testsupport {

class ScriptedSipEngine : public kavoro::SipEngineInterface {
    Q_OBJECT

public:
    struct Call {
        QString operation;
        QVariantList arguments;
    };

    // The result of every later call of `operation`; queued results go first.
    void setResult(const QString &operation, int32_t result);
    void queueResult(const QString &operation, int32_t result);
    // Event texts raised while the next call of `operation` runs; like the bridge's,
    // they reach eventReceived only after the operation has returned.
    void raiseDuring(const QString &operation, const QByteArray &eventJson);
    // Raises one event text now, as a stack thread would (callable from any thread).
    void raise(const QByteArray &eventJson) { deliverEventText(eventJson); }

    QList<Call> calls() const { return calls_; }
    QList<Call> callsOf(const QString &operation) const;
    int count(const QString &operation) const { return int(callsOf(operation).size()); }
    void clearCalls() { calls_.clear(); }
    QList<kavoro::SipAccountConfig> addedAccounts() const { return accounts_; }
    // The account added last and not removed since, as a phone would address it.
    std::optional<int32_t> account() const { return account_; }

    QString versionText = QStringLiteral("5.1.65");
    QList<kavoro::SipAudioDevice> devices;
    bool audioEnabled = true;
    bool suspended = false;

    QString version() const override { return versionText; }
    int32_t start(const QString &userAgent, int32_t logLevel) override;
    int32_t shutdown() override;
    int32_t setCaPem(const QByteArray &pem) override;

    kavoro::SipAccountAdded addAccount(const kavoro::SipAccountConfig &config) override;
    int32_t removeAccount(int32_t accId) override;
    int32_t setRegistration(int32_t accId, bool on) override;
    int32_t setSuspended(bool suspended) override;
    bool isSuspended() override;
    int32_t handleIpChange() override;

    int32_t makeCall(int32_t accId, const QString &dstUri, const QString &headers) override;
    int32_t makeCallNoHeaders(int32_t accId, const QString &dstUri) override;
    // With `holdMakes`, a call being placed waits until finishHeldMake, as the stack
    // would while it builds the call; it is recorded and answered only then.
    void makeCallAsync(int32_t accId, const QString &dstUri, const QString &headers,
                       std::function<void(int32_t)> done) override;
    bool holdMakes = false;
    bool makeHeld() const { return bool(heldMake_); }
    void finishHeldMake();
    int32_t answerCall(int32_t callId, int32_t statusCode) override;
    int32_t hangupCall(int32_t callId, int32_t statusCode) override;
    int32_t holdCall(int32_t callId) override;
    int32_t unholdCall(int32_t callId) override;
    int32_t sendDtmf(int32_t callId, const QString &digits) override;
    int32_t transfer(int32_t callId, const QString &dstUri) override;
    int32_t transferAttended(int32_t callId, int32_t dstCallId) override;
    int32_t setMute(int32_t callId, bool mute) override;

    QList<kavoro::SipAudioDevice> listAudioDevices() override;
    int32_t setAudioDevices(int32_t captureDevice, int32_t playbackDevice) override;
    int32_t enableAudio(bool on) override;
    bool isAudioEnabled() override;

private:
    // Records the call, raises its scripted events and gives its result; identifier
    // operations count up from 0 unless scripted.
    int32_t run(const QString &operation, QVariantList arguments, int32_t *nextIdentifier = nullptr);

    QList<Call> calls_;
    QList<kavoro::SipAccountConfig> accounts_;
    QHash<QString, std::deque<int32_t>> queued_;
    QHash<QString, int32_t> fixed_;
    QHash<QString, QList<QByteArray>> during_;
    int32_t nextAccount_ = 0;
    std::optional<int32_t> account_;
    int32_t nextCall_ = 0;
    std::function<void()> heldMake_;
};

} // namespace testsupport
