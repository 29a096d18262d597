#pragma once

// Table reads and function calls made with the user's authority. They take the session from
// the account, and when the service answers that the session has expired they ask the
// account once for a renewed session and repeat the exchange once; a second expiry reaches
// the caller.

#include "service/zelvano_client.h"

namespace kavoro {

// What the authorised calls need of the service account.
class ZelvanoSessionSource {
public:
    virtual ~ZelvanoSessionSource() = default;

    virtual const ZelvanoClient &client() const = 0;
    // The session to use now: sessionExpired without one; renewed first when it ends in less
    // than 60 s (the renewal's failure is passed on).
    virtual void validSession(QObject *context, ZelvanoCallback<ZelvanoSession> done) = 0;
    // A session newer than `stale`: one that another caller renewed meanwhile, the result of
    // the renewal already in flight, or of a new one. A refused renewal ends the account's
    // session and answers sessionExpired.
    virtual void refreshSession(const ZelvanoSession &stale, QObject *context,
                                ZelvanoCallback<ZelvanoSession> done) = 0;
};

namespace detail {

template <class T> using Exchange = std::function<void(const ZelvanoSession &, ZelvanoCallback<T>)>;

// One exchange; after an expired session one renewal and one more exchange, whatever it gives.
template <class T>
void exchangeWithOneRenewal(ZelvanoSessionSource &source, QObject *context, const ZelvanoSession &session,
                            Exchange<T> exchange, ZelvanoCallback<T> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    exchange(session, [sourcePtr, context, session, exchange, done](ZelvanoResult<T> result) {
        if (result.ok() || !result.failure().isSessionExpired()) return done(std::move(result));
        sourcePtr->refreshSession(session, context, [exchange, done](ZelvanoResult<ZelvanoSession> renewed) {
            if (!renewed.ok()) return done(renewed.failure());
            exchange(renewed.value(), done);
        });
    });
}

template <class T>
void withValidSession(ZelvanoSessionSource &source, QObject *context, Exchange<T> exchange, ZelvanoCallback<T> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    source.validSession(context, [sourcePtr, context, exchange = std::move(exchange),
                                  done = std::move(done)](ZelvanoResult<ZelvanoSession> session) {
        if (!session.ok()) return done(session.failure());
        exchangeWithOneRenewal<T>(*sourcePtr, context, session.value(), exchange, done);
    });
}

} // namespace detail

// Callbacks come from the event loop; none arrives once `context` is gone, and the request in
// flight is then dropped. The source must outlive the calls made with it (pass the account,
// or an object that it or its owner outlives, as context).

void authorisedSelect(ZelvanoSessionSource &source, const QString &table, const ZelvanoQueryItems &queryItems,
                      QObject *context, ZelvanoCallback<QJsonArray> done);
void authorisedRpc(ZelvanoSessionSource &source, const QString &function, const QJsonObject &body, QObject *context,
                   ZelvanoCallback<QJsonValue> done);
// A server function with the caller's session: renewed first when it ends in less than 60 s.
void authorisedCallFunction(ZelvanoSessionSource &source, const QString &name, const QJsonObject &body,
                            const ZelvanoSession &session, QObject *context, ZelvanoCallback<QJsonValue> done);

template <class T>
void authorisedSelect(ZelvanoSessionSource &source, const QString &table, const ZelvanoQueryItems &queryItems,
                      QObject *context, JsonDecoder<T> decodeRow, ZelvanoCallback<QList<T>> done)
{
    authorisedSelect(source, table, queryItems, context,
                     ZelvanoClient::rowsDecodedAs<T>(std::move(decodeRow), table, std::move(done)));
}

// The same read with the answer parsed and its rows decoded off the calling thread (see
// ZelvanoClient::selectDecodedAside); `decodeRow` may only read its argument.
template <class T>
void authorisedSelectDecodedAside(ZelvanoSessionSource &source, const QString &table,
                                  const ZelvanoQueryItems &queryItems, QObject *context, JsonDecoder<T> decodeRow,
                                  ZelvanoCallback<QList<T>> done)
{
    ZelvanoSessionSource *sourcePtr = &source;
    detail::Exchange<QList<T>> exchange = [sourcePtr, table, queryItems, context,
                                           decodeRow](const ZelvanoSession &session, ZelvanoCallback<QList<T>> next) {
        sourcePtr->client().template selectDecodedAside<T>(table, queryItems, session, context, decodeRow,
                                                           std::move(next));
    };
    detail::withValidSession<QList<T>>(source, context, std::move(exchange), std::move(done));
}

template <class T>
void authorisedRpc(ZelvanoSessionSource &source, const QString &function, const QJsonObject &body, QObject *context,
                   JsonDecoder<T> decode, ZelvanoCallback<T> done)
{
    authorisedRpc(
        source, function, body, context,
        ZelvanoClient::decodedAs<T>(std::move(decode), ZelvanoClient::unexpectedAnswer(function), std::move(done)));
}

template <class T>
void authorisedCallFunction(ZelvanoSessionSource &source, const QString &name, const QJsonObject &body,
                            const ZelvanoSession &session, QObject *context, JsonDecoder<T> decode,
                            ZelvanoCallback<T> done)
{
    authorisedCallFunction(
        source, name, body, session, context,
        ZelvanoClient::decodedAs<T>(std::move(decode), ZelvanoClient::unexpectedAnswer(name), std::move(done)));
}

} // namespace kavoro
