/*
 * Runs client requests under a session that may have to be replaced on the way. Each request is
 * wrapped in an exchange, a function of a session and a callback, so the same request can be sent
 * again with a renewed session. Reads and RPCs let the source supply the first session, while
 * function calls start from the one the caller passes. All of them end in exchangeWithOneRenewal,
 * which handles an expiry reported by the service.
 */
#include "zelvano_session_source.h"

namespace kavoro {

using detail::Exchange;
using detail::exchangeWithOneRenewal;
using detail::withValidSession;

void authorisedSelect(ZelvanoSessionSource &source, const QString &table, const ZelvanoQueryItems &queryItems,
                      QObject *context, ZelvanoCallback<QJsonArray> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    // The arguments are captured by value because the exchange can run after this function has
    // returned, when the caller's references may be gone.
    Exchange<QJsonArray> exchange = [sourcePtr, table, queryItems, context](const ZelvanoSession &session,
                                                                            ZelvanoCallback<QJsonArray> next) {
        sourcePtr->client().select(table, queryItems, session, context, std::move(next));
    };
    withValidSession<QJsonArray>(source, context, std::move(exchange), std::move(done));
}

void authorisedRpc(ZelvanoSessionSource &source, const QString &function, const QJsonObject &body, QObject *context,
                   ZelvanoCallback<QJsonValue> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    Exchange<QJsonValue> exchange = [sourcePtr, function, body, context](const ZelvanoSession &session,
                                                                         ZelvanoCallback<QJsonValue> next) {
        sourcePtr->client().rpc(function, body, session, context, std::move(next));
    };
    withValidSession<QJsonValue>(source, context, std::move(exchange), std::move(done));
}

void authorisedCallFunction(ZelvanoSessionSource &source, const QString &name, const QJsonObject &body,
                            const ZelvanoSession &session, QObject *context, ZelvanoCallback<QJsonValue> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    Exchange<QJsonValue> exchange = [sourcePtr, name, body, context](const ZelvanoSession &current,
                                                                     ZelvanoCallback<QJsonValue> next) {
        sourcePtr->client().callFunction(name, body, current, context, std::move(next));
    };
    // With the clock at 12:00:00, a session ending at 12:01:00 is used as it is, and one ending at
    // 12:00:59 is renewed first.
    const QDateTime renewBefore = source.client().clock().now().addSecs(60);
    if (session.expiresAt >= renewBefore) {
        // The return below matters: exchange and done are moved from here and must not reach the
        // second path.
        exchangeWithOneRenewal<QJsonValue>(source, context, session, std::move(exchange), std::move(done));
        return;
    }
    // This early renewal does not use up the one in exchangeWithOneRenewal, so a call can renew
    // twice if the service also reports the new session as expired.
    source.refreshSession(session, context,
                          [sourcePtr, context, exchange = std::move(exchange),
                           done = std::move(done)](ZelvanoResult<ZelvanoSession> renewed) {
                              // A failed renewal goes straight to the caller; the function is not
                              // called at all.
                              if (!renewed.ok()) return done(renewed.failure());
                              exchangeWithOneRenewal<QJsonValue>(*sourcePtr, context, renewed.value(), exchange, done);
                          });
}

} // namespace kavoro
