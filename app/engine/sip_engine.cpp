#include "sip_engine.h"

#include <QDebug>
#include <QFile>

#include <vector>
#include <mutex>

namespace kavoro {

namespace {

// The engine that receives the bridge's events. The callback runs on any thread, also
// while an engine is being destroyed at exit, so the pointer is read under a lock.
std::mutex targetLock;
SipEngine *eventTarget = nullptr;

// Keeps the UTF-8 copies of one call's text arguments alive for exactly that call.
class CStrings {
public:
    CStrings() { copies_.reserve(8); }
    const char *add(const QString &text)
    {
        copies_.push_back(text.toUtf8());
        return copies_.back().constData();
    }

private:
    std::vector<QByteArray> copies_;
};

} // namespace

SipEngine &SipEngine::shared()
{
    static SipEngine engine{KsipFunctions{}};
    return engine;
}

SipEngine::SipEngine(const KsipFunctions &functions) : functions_(functions) {}

SipEngine::~SipEngine()
{
    joinStarter();
    joinMaker();
    std::lock_guard lock(targetLock);
    if (eventTarget == this) eventTarget = nullptr;
}

void SipEngine::joinStarter()
{
    if (starter_.joinable()) starter_.join();
}

void SipEngine::joinMaker()
{
    if (maker_.joinable()) maker_.join();
}

void SipEngine::eventCallback(char *eventJson)
{
    if (!eventJson) return;
    std::lock_guard lock(targetLock);
    const QByteArray text(eventJson);
    if (eventTarget) {
        eventTarget->functions_.free(eventJson);
        if (eventTarget->holdEvents_) {
            eventTarget->heldEvents_.append(text);
        } else {
            eventTarget->deliverEventText(text);
        }
    } else {
        ksip_free(eventJson);
    }
}

QString SipEngine::version() const
{
    const char *text = functions_.version();
    return text ? QString::fromUtf8(text) : QString();
}

int32_t SipEngine::start(const QString &userAgent, int32_t logLevel)
{
    // The bridge would wait for the running start and then refuse; refuse at once.
    if (starting_) return -2;
    return startNow(userAgent, logLevel);
}

void SipEngine::startAsync(const QString &userAgent, int32_t logLevel, std::function<void(int32_t)> done,
                           std::function<void()> afterStart)
{
    if (starting_) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(-2); }, Qt::QueuedConnection);
        return;
    }
    starting_ = true;
    runHoldingEvents(
        starter_,
        [this, userAgent, logLevel, afterStart = std::move(afterStart)] {
            const int32_t result = startNow(userAgent, logLevel);
            if (result == 0 && afterStart) afterStart();
            return result;
        },
        std::move(done), [this] { starting_ = false; });
}

void SipEngine::makeCallAsync(int32_t accId, const QString &dstUri, const QString &headers,
                              std::function<void(int32_t)> done)
{
    if (making_ || starting_) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(-2); }, Qt::QueuedConnection);
        return;
    }
    making_ = true;
    // The call's first reports are raised inside the make: they reach the handlers after
    // the identifier they belong to.
    runHoldingEvents(
        maker_, [this, accId, dstUri, headers] { return makeCall(accId, dstUri, headers); }, std::move(done),
        [this] { making_ = false; });
}

void SipEngine::runHoldingEvents(std::thread &worker, std::function<int32_t()> work, std::function<void(int32_t)> done,
                                 std::function<void()> ended)
{
    // The thread of an earlier run has posted its result already and is ending.
    if (worker.joinable()) worker.join();
    {
        std::lock_guard lock(targetLock);
        holdEvents_ = true;
    }
    worker = std::thread(
        [this, &worker, work = std::move(work), done = std::move(done), ended = std::move(ended)]() mutable {
            const int32_t result = work();
            QMetaObject::invokeMethod(
                this,
                [this, &worker, done = std::move(done), ended = std::move(ended), result] {
                    if (worker.joinable()) worker.join();
                    ended();
                    {
                        // Queued under the lock, so that an event raised meanwhile on another
                        // thread comes after these; queued, so that they reach the handlers
                        // after `done`.
                        std::lock_guard lock(targetLock);
                        holdEvents_ = false;
                        for (const QByteArray &text : std::as_const(heldEvents_)) deliverEventText(text);
                        heldEvents_.clear();
                    }
                    if (done) done(result);
                },
                Qt::QueuedConnection);
        });
}

int32_t SipEngine::startNow(const QString &userAgent, int32_t logLevel)
{
    {
        std::lock_guard lock(targetLock);
        eventTarget = this;
    }
    // An extra trusted CA for SIP over TLS (tests, the local demo); the bridge adds it
    // to the system's CAs and keeps verifying.
    if (const QString caFile = qEnvironmentVariable("KAVORO_CA_FILE"); !caFile.isEmpty()) {
        QFile file(caFile);
        if (file.open(QIODevice::ReadOnly)) {
            setCaPem(file.readAll());
        } else {
            qWarning().noquote() << "CA-Datei nicht lesbar:" << caFile;
        }
    }
    const QByteArray agent = userAgent.toUtf8();
    ksip_config config{};
    config.user_agent = agent.constData();
    config.log_level = logLevel;
    config.port = 0;
    config.stun_server = nullptr;
    config.reserved = 0;
    config.ec_tail_ms = 200;
    return functions_.init(&config, &SipEngine::eventCallback);
}

int32_t SipEngine::shutdown()
{
    // ksip_shutdown would wait for ksip_init or a make too; joining first keeps the order plain.
    joinStarter();
    joinMaker();
    return functions_.shutdown();
}

int32_t SipEngine::setCaPem(const QByteArray &pem)
{
    // QByteArray keeps a NUL after its data.
    return functions_.setCaPem(pem.constData());
}

SipAccountAdded SipEngine::addAccount(const SipAccountConfig &config)
{
    CStrings texts;
    const auto proxyUri = config.proxyUri();
    const bool hasContactParams = config.contactUriParams && !config.contactUriParams->isEmpty();

    ksip_account_config c{};
    c.id_uri = texts.add(QStringLiteral("sip:") + config.user + QLatin1Char('@') + config.domain);
    c.registrar_uri = texts.add(config.registrarUri());
    c.proxy_uri = proxyUri ? texts.add(*proxyUri) : nullptr;
    // "*": the credentials are not tied to one realm name.
    c.realm = texts.add(QStringLiteral("*"));
    // Always passed, also when empty, so that the bridge always adds credentials.
    c.username = texts.add(config.user);
    c.password = texts.add(config.password);
    switch (config.transport) {
    case SipTransport::Udp: c.transport = 0; break;
    case SipTransport::Tcp: c.transport = 1; break;
    case SipTransport::Tls: c.transport = 2; break;
    }
    c.srtp = config.transport == SipTransport::Tls ? 2 : 1;
    c.reg_timeout_s = config.regTimeoutSeconds;
    c.contact_uri_params = hasContactParams ? texts.add(*config.contactUriParams) : nullptr;

    const int32_t result = functions_.accountAdd(&c);
    if (auto error = sipIdentifierError(QStringLiteral("ksip_account_add"), result)) return {-1, error};
    return {result, std::nullopt};
}

int32_t SipEngine::removeAccount(int32_t accId)
{
    return functions_.accountRemove(accId);
}

int32_t SipEngine::setRegistration(int32_t accId, bool on)
{
    return functions_.accountSetRegistration(accId, on ? 1 : 0);
}

int32_t SipEngine::setSuspended(bool suspended)
{
    return functions_.setSuspended(suspended ? 1 : 0);
}

bool SipEngine::isSuspended()
{
    return functions_.isSuspended() == 1;
}

int32_t SipEngine::handleIpChange()
{
    return functions_.handleIpChange();
}

int32_t SipEngine::makeCall(int32_t accId, const QString &dstUri, const QString &headers)
{
    const QByteArray dst = dstUri.toUtf8();
    const QByteArray extra = headers.toUtf8();
    return functions_.callMake(accId, dst.constData(), headers.isEmpty() ? nullptr : extra.constData());
}

int32_t SipEngine::makeCallNoHeaders(int32_t accId, const QString &dstUri)
{
    const QByteArray dst = dstUri.toUtf8();
    return functions_.callMakeNoHeaders(accId, dst.constData());
}

int32_t SipEngine::answerCall(int32_t callId, int32_t statusCode)
{
    return functions_.callAnswer(callId, statusCode);
}

int32_t SipEngine::hangupCall(int32_t callId, int32_t statusCode)
{
    return functions_.callHangup(callId, statusCode);
}

int32_t SipEngine::holdCall(int32_t callId)
{
    return functions_.callHold(callId);
}

int32_t SipEngine::unholdCall(int32_t callId)
{
    return functions_.callUnhold(callId);
}

int32_t SipEngine::sendDtmf(int32_t callId, const QString &digits)
{
    const QByteArray text = digits.toUtf8();
    return functions_.callSendDtmf(callId, text.constData());
}

int32_t SipEngine::transfer(int32_t callId, const QString &dstUri)
{
    const QByteArray text = dstUri.toUtf8();
    return functions_.callTransfer(callId, text.constData());
}

int32_t SipEngine::transferAttended(int32_t callId, int32_t dstCallId)
{
    return functions_.callTransferAttended(callId, dstCallId);
}

int32_t SipEngine::setMute(int32_t callId, bool mute)
{
    return functions_.callSetMute(callId, mute ? 1 : 0);
}

QList<SipAudioDevice> SipEngine::listAudioDevices()
{
    char *text = functions_.audioListDevices();
    if (!text) return {};
    const QByteArray bytes(text);
    functions_.free(text);
    return decodeSipAudioDevices(bytes).value_or(QList<SipAudioDevice>());
}

int32_t SipEngine::setAudioDevices(int32_t captureDevice, int32_t playbackDevice)
{
    return functions_.audioSetDevices(captureDevice, playbackDevice);
}

int32_t SipEngine::enableAudio(bool on)
{
    return functions_.audioEnable(on ? 1 : 0);
}

bool SipEngine::isAudioEnabled()
{
    return functions_.audioIsEnabled() == 1;
}

} // namespace kavoro
