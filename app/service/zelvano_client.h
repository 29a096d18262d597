#pragma once

// The one HTTP client of the Zelvano service. Every request is built by makeRequest (same
// headers everywhere) and, except the sign-out, sent by perform, so every failure arrives as
// a ZelvanoError or a cancellation. Requests run asynchronously on the thread that owns the
// HTTP session (the main thread); results come back through callbacks from the event loop,
// never from inside the call that started or cancelled the request.

#include "platform/clock.h"
#include "service/zelvano_error.h"
#include "service/json_fields.h"
#include "service/zelvano_session.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kavoro {

// Query items in their order; names and values as plain text.
using ZelvanoQueryItems = QList<QPair<QString, QString>>;

struct ZelvanoHttpAnswer {
    QByteArray body;
    int status = 0;
};

template <class T> using ZelvanoCallback = std::function<void(ZelvanoResult<T>)>;

namespace detail {
class ZelvanoPendingRequest;
}

// The HTTP session that copies of a client share: the network access manager (nothing kept
// on disk, no waiting for connectivity), the TLS trust (system CAs plus KAVORO_CA_FILE;
// verification is never switched off) and the two time limits, run on `clock`.
class ZelvanoHttpSession {
public:
    struct Limits {
        // Each request as a whole.
        std::chrono::milliseconds request{60000};
        // Without any data moving (the session's request time-out).
        std::chrono::milliseconds idle{15000};
    };

    explicit ZelvanoHttpSession(Clock &clock, Limits limits, const QList<QSslCertificate> &extraCaCertificates);
    // The session of the application: system clock, the usual limits, the configured CAs.
    ZelvanoHttpSession();
    ~ZelvanoHttpSession();
    ZelvanoHttpSession(const ZelvanoHttpSession &) = delete;
    ZelvanoHttpSession &operator=(const ZelvanoHttpSession &) = delete;

    Clock &clock() const { return clock_; }
    Limits limits() const { return limits_; }
    QNetworkAccessManager &manager() { return *manager_; }
    // Waits for the trust the first time, if it is still being made.
    const QSslConfiguration &sslConfiguration() const;
    // Requests sent and not yet answered, timed out or cancelled.
    qsizetype requestsInFlight() const { return qsizetype(pending_.size()); }

    // Runs `work` on the session's decoding thread (one thread, so answers are decoded in the
    // order they arrived) and then the function it returns on this thread, from the event
    // loop; not at all once `context` (when given) is gone or the session has ended.
    void decodeAside(QObject *context, std::function<std::function<void()>()> work);

private:
    friend class ZelvanoClient;
    friend class detail::ZelvanoPendingRequest;
    detail::ZelvanoPendingRequest *start(QNetworkRequest request, const QByteArray &method, const QByteArray &body,
                                         QObject *context, ZelvanoCallback<ZelvanoHttpAnswer> done);
    std::unique_ptr<detail::ZelvanoPendingRequest> release(detail::ZelvanoPendingRequest *request);

    ZelvanoHttpSession(Clock &clock, Limits limits, std::shared_future<QSslConfiguration> trust);

    Clock &clock_;
    Limits limits_;
    // The trust is made on a thread of its own (loading the TLS backend and reading the
    // configured CAs take a while) and taken over before the first request needs it.
    mutable std::shared_future<QSslConfiguration> trust_;
    // Empty until then: making a configuration, even an empty one, loads the TLS backend.
    mutable std::optional<QSslConfiguration> ssl_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::map<detail::ZelvanoPendingRequest *, std::unique_ptr<detail::ZelvanoPendingRequest>> pending_;
    QThreadPool decoder_;
};

// A request in flight. Cancelling it delivers a cancellation to its callback (from the event
// loop); a finished or dropped request ignores cancel().
class ZelvanoTask {
public:
    ZelvanoTask() = default;
    void cancel();
    bool isRunning() const;

private:
    friend class ZelvanoClient;
    explicit ZelvanoTask(detail::ZelvanoPendingRequest *request);
    QPointer<detail::ZelvanoPendingRequest> request_;
};

class ZelvanoClient {
public:
    // Which member of an error answer carries the server's message.
    enum class ErrorBodyForm { Message, Error };

    ZelvanoClient(QUrl baseURL, QString anonKey, std::shared_ptr<ZelvanoHttpSession> session);
    // The client of the application: configured base URL and key, a new application session.
    static ZelvanoClient configured();

    const QUrl &baseURL() const { return baseURL_; }
    const QString &anonKey() const { return anonKey_; }
    const std::shared_ptr<ZelvanoHttpSession> &session() const { return session_; }
    Clock &clock() const { return session_->clock(); }

    // "ZelvanoSupabaseURL" of the information list when it is a text that parses as a URL
    // with a host and whose scheme is written exactly "https"; else the built-in default.
    static QUrl configuredBaseURL();
    static QUrl configuredBaseURL(const QJsonObject &info);
    static QUrl fallbackBaseURL();
    // "ZelvanoSupabaseAnonKey", trimmed; "" when absent or not a text.
    static QString configuredAnonKey();
    static QString configuredAnonKey(const QJsonObject &info);

    // The request for `path` (replacing any path of the base URL) with the query items in
    // their order ("+" sent as "%2B"; no items, no query) and the four service headers;
    // "Authorization" carries the bearer, or the public key when there is none.
    QNetworkRequest makeRequest(const QString &path, const ZelvanoQueryItems &queryItems,
                                const std::optional<QString> &bearer) const;

    // Sends the request and answers with its bytes and HTTP status, whatever the status.
    // Transport failures become network("kein Internet" / "Zeitueberschreitung" / ...),
    // cancelling becomes a cancellation. No callback once `context` (when given) is gone.
    ZelvanoTask perform(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                        QObject *context, ZelvanoCallback<ZelvanoHttpAnswer> done) const;

    // The server's message from an error answer, or the generic unavailable text.
    static QString serverMessage(const QByteArray &body, int status, ErrorBodyForm form);
    static QString unavailableText();

    // wss address of the realtime feed: apikey, then vsn.
    QUrl realtimeURL() const;

    // Sign-in calls.
    ZelvanoTask signIn(const QString &email, const QString &password, QObject *context,
                       ZelvanoCallback<ZelvanoSession> done) const;
    ZelvanoTask verifyMagicLink(const QString &tokenHash, const QString &email, QObject *context,
                                ZelvanoCallback<ZelvanoSession> done) const;
    ZelvanoTask refresh(const ZelvanoSession &session, QObject *context, ZelvanoCallback<ZelvanoSession> done) const;
    // Never fails: every outcome (also none at all) ends in `done`.
    ZelvanoTask logout(const ZelvanoSession &session, QObject *context, std::function<void()> done) const;
    ZelvanoTask authRequest(const QString &path, const ZelvanoQueryItems &queryItems, const QJsonObject &body,
                            const QString &fallbackEmail, QObject *context, ZelvanoCallback<ZelvanoSession> done) const;
    static QString authErrorMessage(int status, const std::optional<QString> &errorText);

    // Server function with the session (answer: the whole body as JSON).
    ZelvanoTask callFunction(const QString &name, const QJsonObject &body, const ZelvanoSession &session,
                             QObject *context, ZelvanoCallback<QJsonValue> done) const;
    // The pairing function, with the public key.
    ZelvanoTask callKopplung(const QJsonObject &body, QObject *context, ZelvanoCallback<QJsonValue> done) const;
    // Table read: a JSON array of rows.
    ZelvanoTask select(const QString &table, const ZelvanoQueryItems &queryItems, const ZelvanoSession &session,
                       QObject *context, ZelvanoCallback<QJsonArray> done) const;
    // Table read whose answer is parsed and handed to `decode` on the session's decoding
    // thread; the function `decode` returns is then run on this thread. A failure is handed
    // to `decode` on this thread (there is nothing to decode).
    using AsideDecode = std::function<std::function<void()>(ZelvanoResult<QJsonArray>)>;
    ZelvanoTask selectAside(const QString &table, const ZelvanoQueryItems &queryItems, const ZelvanoSession &session,
                            QObject *context, AsideDecode decode) const;
    // Database function.
    ZelvanoTask rpc(const QString &function, const QJsonObject &body, const ZelvanoSession &session, QObject *context,
                    ZelvanoCallback<QJsonValue> done) const;

    // The same calls decoding their answer into records; an answer that does not decode is
    // network("unerwartete Antwort von " + name) (for pairing "... der Kopplung").
    template <class T>
    ZelvanoTask callFunction(const QString &name, const QJsonObject &body, const ZelvanoSession &session,
                             QObject *context, JsonDecoder<T> decode, ZelvanoCallback<T> done) const
    {
        return callFunction(name, body, session, context,
                            decodedAs<T>(std::move(decode), unexpectedAnswer(name), std::move(done)));
    }
    template <class T>
    ZelvanoTask callKopplung(const QJsonObject &body, QObject *context, JsonDecoder<T> decode,
                             ZelvanoCallback<T> done) const
    {
        return callKopplung(
            body, context,
            decodedAs<T>(std::move(decode), QStringLiteral("unerwartete Antwort der Kopplung"), std::move(done)));
    }
    template <class T>
    ZelvanoTask select(const QString &table, const ZelvanoQueryItems &queryItems, const ZelvanoSession &session,
                       QObject *context, JsonDecoder<T> decodeRow, ZelvanoCallback<QList<T>> done) const
    {
        return select(table, queryItems, session, context,
                      rowsDecodedAs<T>(std::move(decodeRow), table, std::move(done)));
    }
    // The typed table read with the answer parsed and its rows decoded off this thread, for
    // answers large enough to hold up the screen: the same results, failures and rules on
    // `context` as select(), and `done` is still called on this thread. `decodeRow` runs on
    // the decoding thread, so it may only read its argument.
    template <class T>
    ZelvanoTask selectDecodedAside(const QString &table, const ZelvanoQueryItems &queryItems,
                                   const ZelvanoSession &session, QObject *context, JsonDecoder<T> decodeRow,
                                   ZelvanoCallback<QList<T>> done) const
    {
        return selectAside(table, queryItems, session, context,
                           rowsDecodedAside<T>(std::move(decodeRow), table, std::move(done)));
    }
    template <class T>
    ZelvanoTask rpc(const QString &function, const QJsonObject &body, const ZelvanoSession &session, QObject *context,
                    JsonDecoder<T> decode, ZelvanoCallback<T> done) const
    {
        return rpc(function, body, session, context,
                   decodedAs<T>(std::move(decode), unexpectedAnswer(function), std::move(done)));
    }

    static QString unexpectedAnswer(const QString &name) { return QStringLiteral("unerwartete Antwort von ") + name; }

    template <class T>
    static ZelvanoCallback<QJsonValue> decodedAs(JsonDecoder<T> decode, QString unexpected, ZelvanoCallback<T> done)
    {
        return [decode = std::move(decode), unexpected = std::move(unexpected),
                done = std::move(done)](ZelvanoResult<QJsonValue> result) {
            if (!result.ok()) return done(result.failure());
            std::optional<T> value = decode(result.value());
            if (!value) return done(ZelvanoError::network(unexpected));
            done(std::move(*value));
        };
    }
    template <class T>
    static ZelvanoCallback<QJsonArray> rowsDecodedAs(JsonDecoder<T> decodeRow, QString table,
                                                     ZelvanoCallback<QList<T>> done)
    {
        // The decoding of the aside form, run at once on this thread: one rule for both.
        return [decode = rowsDecodedAside<T>(std::move(decodeRow), std::move(table), std::move(done))](
                   ZelvanoResult<QJsonArray> result) { decode(std::move(result))(); };
    }

    template <class T>
    static AsideDecode rowsDecodedAside(JsonDecoder<T> decodeRow, QString table, ZelvanoCallback<QList<T>> done)
    {
        return [decodeRow = std::move(decodeRow), table = std::move(table),
                done = std::move(done)](ZelvanoResult<QJsonArray> result) -> std::function<void()> {
            if (!result.ok()) return [done, failure = result.failure()] { done(failure); };
            std::optional<QList<T>> rows = decodeList<T>(QJsonValue(result.value()), decodeRow);
            if (!rows) return [done, table] { done(ZelvanoError::network(unexpectedAnswer(table))); };
            return [done, rows = std::move(*rows)]() mutable { done(std::move(rows)); };
        };
    }

private:
    // POSTs a JSON body, or fails before sending when the body holds a number JSON cannot carry.
    ZelvanoTask postJson(const QNetworkRequest &request, const QJsonObject &body, QObject *context,
                         ZelvanoCallback<ZelvanoHttpAnswer> done) const;

    QUrl baseURL_;
    QString anonKey_;
    std::shared_ptr<ZelvanoHttpSession> session_;
};

namespace detail {

// One request on the wire with its timers; owned by the HTTP session until it ends.
class ZelvanoPendingRequest : public QObject {
public:
    ZelvanoPendingRequest(ZelvanoHttpSession &session, QNetworkReply *reply, QObject *context,
                          ZelvanoCallback<ZelvanoHttpAnswer> done);
    ~ZelvanoPendingRequest() override;

    void cancel();
    // Stops the request without a callback (context gone, session ending).
    void drop();
    bool isRunning() const { return !ended_; }

private:
    void restartIdleTimer();
    void timedOut();
    void replyFinished();
    // Ends the request: detaches the reply, hands it to the session for deletion, then calls back.
    void complete(ZelvanoResult<ZelvanoHttpAnswer> result, bool notify);

    struct DeleteLater {
        void operator()(QObject *object) const;
    };
    ZelvanoHttpSession &session_;
    std::unique_ptr<QNetworkReply, DeleteLater> reply_;
    QPointer<QObject> context_;
    bool hadContext_;
    ZelvanoCallback<ZelvanoHttpAnswer> done_;
    TaskHandle totalTimer_;
    TaskHandle idleTimer_;
    bool ended_ = false;
};

} // namespace detail

} // namespace kavoro
