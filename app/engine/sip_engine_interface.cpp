#include "sip_engine_interface.h"

namespace kavoro {

SipEngineInterface::SipEngineInterface(QObject *parent) : QObject(parent) {}

void SipEngineInterface::startAsync(const QString &userAgent, int32_t logLevel, std::function<void(int32_t)> done,
                                    std::function<void()> afterStart)
{
    const int32_t result = start(userAgent, logLevel);
    if (result == 0 && afterStart) afterStart();
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

void SipEngineInterface::makeCallAsync(int32_t accId, const QString &dstUri, const QString &headers,
                                       std::function<void(int32_t)> done)
{
    const int32_t result = makeCall(accId, dstUri, headers);
    if (done) done(result);
}

void SipEngineInterface::deliverEventText(const QByteArray &text)
{
    auto event = SipEvent::parse(text);
    if (!event) return;
    // Queued even when already on this thread: the bridge raises events while it holds
    // its locks, and the handler must be free to call the bridge again. Events posted
    // to an object that is gone by then are discarded by Qt.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(*event)] { emit eventReceived(event); }, Qt::QueuedConnection);
}

} // namespace kavoro
