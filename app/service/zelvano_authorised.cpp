/*
 * Runs table reads, database functions and function calls under a session that gets renewed once
 * it has run out. Each entry point packs its client call into a closure that lacks only the
 * session, so the same call can be sent again with a renewed one. Reads and database functions
 * first ask the source for a valid session, whereas function calls start from the session they are
 * given. The closures hold the source by plain pointer, so it must outlive every callback still
 * pending.
 */
#include "zelvano_authorised.h"

namespace kavoro {

namespace {

template<class T>
using Exchange = std::function<void(const ZelvanoSession &, ZelvanoCallback<T>)>;

// One exchange; after an expired session one renewal and one more exchange, whatever it gives.
template<class T>
void exchangeWithOneRenewal(ZelvanoSessionSource &source, QObject *context, const ZelvanoSession &session,
                            Exchange<T> exchange, ZelvanoCallback<T> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    // The callback keeps its own copies of exchange and done because this call may be only the
    // first of two. The old session is kept as well, since refreshSession() is told which session
    // to replace.
    exchange(session, [sourcePtr, context, session, exchange, done](ZelvanoResult<T> result) {
        if (result.ok() || !result.failure().isSessionExpired()) return done(std::move(result));
        sourcePtr->refreshSession(session, context, [exchange, done](ZelvanoResult<ZelvanoSession> renewed) {
            if (!renewed.ok()) return done(renewed.failure());
            exchange(renewed.value(), done);
        });
    });
}

template<class T>
void withValidSession(ZelvanoSessionSource &source, QObject *context, Exchange<T> exchange, ZelvanoCallback<T> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    source.validSession(context, [sourcePtr, context, exchange = std::move(exchange),
                                  done = std::move(done)](ZelvanoResult<ZelvanoSession> session) {
        if (!session.ok()) return done(session.failure());
        exchangeWithOneRenewal<T>(*sourcePtr, context, session.value(), exchange, done);
    });
}

} // namespace

void authorisedSelect(ZelvanoSessionSource &source, const QString &table, const ZelvanoQueryItems &queryItems,
                      QObject *context, ZelvanoCallback<QJsonArray> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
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
    const QDateTime renewBefore = source.client().clock().now().addSecs(60);
    // The given session needs at least 60 seconds left. At 12:00:00 the bound is 12:01:00: a
    // session ending exactly then is used as it is, one ending at 12:00:59 is renewed before
    // anything is sent.
    if (session.expiresAt >= renewBefore) {
        exchangeWithOneRenewal<QJsonValue>(source, context, session, std::move(exchange), std::move(done));
        return;
    }
    // This early renewal does not use up the one inside exchangeWithOneRenewal(): if the service
    // still reports the fresh session as expired, a second renewal follows.
    source.refreshSession(session, context, [sourcePtr, context, exchange = std::move(exchange),
                                             done = std::move(done)](ZelvanoResult<ZelvanoSession> renewed) {
        if (!renewed.ok()) return done(renewed.failure());
        exchangeWithOneRenewal<QJsonValue>(*sourcePtr, context, renewed.value(), exchange, done);
    });
}

} // namespace kavoro
