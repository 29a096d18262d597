/*
 * Sends the service's HTTP calls and turns their outcome into a value or a failure for the
 * caller's callback. A client method builds the URL and headers and passes them to the session,
 * which registers a pending request owning the network reply and two deadlines. Reply, timeout,
 * cancel and loss of the context object all meet in complete(), where the first to arrive wins;
 * the client's lambda then maps status and body to a result. Network work and callbacks stay on
 * the session's thread, while a single worker thread can parse table answers.
 */
#include "zelvano_client.h"

#include "service/app_info.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

namespace kavoro {

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Characters as the user sees them (grapheme clusters), not UTF-16 units.
qsizetype visibleLength(const QString &text)
{
    // The finder starts at position 0, so each step lands on the end of one cluster. An "e"
    // followed by a combining accent is two UTF-16 units but counts as 1; empty text has no next
    // boundary and gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// QUrlQuery decodes "%XX" in what it is given; a literal "%" must reach the wire as "%25".
QString literalForQuery(const QString &text)
{
    // A value such as "a%20b" becomes "a%2520b", which the receiver decodes back to "a%20b"
    // instead of to "a b".
    QString escaped = text;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%25"));
    return escaped;
}

// Walks nested arrays and objects until it meets a number that is NaN or infinite. Empty
// containers pass, as do strings, booleans and null.
bool holdsOnlyFiniteNumbers(const QJsonValue &value)
{
    if (value.isDouble()) return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return holdsOnlyFiniteNumbers(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return holdsOnlyFiniteNumbers(v); });
    }
    return true;
}

ZelvanoFailure transportFailure(QNetworkReply::NetworkError error, const QString &errorString)
{
    // Consulted only when the reply carries no HTTP status. The request's own cancel and timeout
    // disconnect from the reply before aborting it, so neither arrives here as
    // OperationCanceledError. Codes without a case of their own keep Qt's error text.
    switch (error) {
    case QNetworkReply::NoError: return ZelvanoError::network(QStringLiteral("keine HTTP-Antwort"));
    case QNetworkReply::OperationCanceledError: return ZelvanoFailure::cancelled();
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return ZelvanoError::network(QStringLiteral("kein Internet"));
    case QNetworkReply::TimeoutError: return ZelvanoError::network(QStringLiteral("Zeitueberschreitung"));
    case QNetworkReply::HostNotFoundError: return ZelvanoError::network(QStringLiteral("Server nicht gefunden"));
    case QNetworkReply::ConnectionRefusedError: return ZelvanoError::network(QStringLiteral("Verbindung abgelehnt"));
    case QNetworkReply::SslHandshakeFailedError:
        return ZelvanoError::network(QStringLiteral("sichere Verbindung fehlgeschlagen"));
    default: return ZelvanoError::network(errorString);
    }
}

// Calls `work` from the event loop: results never arrive inside the call that asked.
void deliverLater(QObject *receiver, std::function<void()> work)
{
    // The receiver is the timer's context object: if it is destroyed before the event loop gets
    // here, the work is discarded unrun.
    QTimer::singleShot(0, receiver, std::move(work));
}

std::optional<ZelvanoSession> decodeTokenAnswer(const QByteArray &body, const QString &fallbackEmail, Clock &clock)
{
    const std::optional<QJsonValue> value = parseJsonValue(body);
    if (!value) return std::nullopt;
    JsonFields answer(*value);
    ZelvanoSession session;
    session.accessToken = answer.text(QStringLiteral("access_token"));
    session.refreshToken = answer.text(QStringLiteral("refresh_token"));
    const qint64 expiresIn = answer.integer(QStringLiteral("expires_in"));
    JsonFields user(answer.child(QStringLiteral("user")));
    session.userId = user.text(QStringLiteral("id"));
    const std::optional<QString> email = user.optionalText(QStringLiteral("email"));
    // Both readers are asked once, after all the reads, so a session is returned only when the
    // token fields and the user fields were all acceptable. The fallback address steps in when the
    // answer names no e-mail.
    if (!answer.ok() || !user.ok()) return std::nullopt;
    session.email = email.value_or(fallbackEmail);
    // The relative lifetime becomes a point in time on the session's clock, so later checks can
    // compare it directly: 3600 seconds decoded at 12:00 gives 13:00.
    session.expiresAt = clock.now().addSecs(expiresIn);
    return session;
}

// The fields of an authentication error answer joined in their fixed order; nothing when the
// answer is not such an object (a member of another type spoils the whole answer).
std::optional<QString> authErrorText(const QByteArray &body)
{
    const std::optional<QJsonValue> value = parseJsonValue(body);
    if (!value || !value->isObject()) return std::nullopt;
    const QJsonObject object = value->toObject();
    QStringList parts;
    // Absent and null members are skipped. An error_code of "invalid_credentials" with a msg of
    // "Invalid login credentials" gives "invalid_credentials Invalid login credentials". An object
    // with none of these members gives an empty text, which authErrorMessage() treats like no text
    // at all.
    for (const char *key : {"error_code", "error_description", "msg", "message", "error"}) {
        const QJsonValue field = object.value(QLatin1String(key));
        if (field.isUndefined() || field.isNull()) continue;
        if (!field.isString()) return std::nullopt;
        parts.append(field.toString());
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HTTP session and requests in flight

namespace {

// The system's trust plus `extra`; peers are always verified.
QSslConfiguration trustWith(const QList<QSslCertificate> &extra)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra.isEmpty()) ssl.addCaCertificates(extra);
    return ssl;
}

// Wraps certificates that are already at hand in a finished future, so both ways of constructing a
// session share one path and sslConfiguration() does not wait for this one.
std::shared_future<QSslConfiguration> ready(const QList<QSslCertificate> &certificates)
{
    std::promise<QSslConfiguration> promise;
    promise.set_value(trustWith(certificates));
    return promise.get_future().share();
}

} // namespace

ZelvanoHttpSession::ZelvanoHttpSession(Clock &clock, Limits limits, const QList<QSslCertificate> &extraCaCertificates)
    : ZelvanoHttpSession(clock, limits, ready(extraCaCertificates))
{
}

ZelvanoHttpSession::ZelvanoHttpSession(Clock &clock, Limits limits, std::shared_future<QSslConfiguration> trust)
    : clock_(clock), limits_(limits), trust_(std::move(trust)), manager_(std::make_unique<QNetworkAccessManager>())
{
    // Each pending request owns its reply and schedules its deletion. If the manager deleted
    // finished replies too, the same object would have two owners.
    manager_->setAutoDeleteReplies(false);
    // Nothing of the session is kept on disk: no cache, and the default in-memory cookie jar.
    manager_->setCache(nullptr);
    // With one thread the decodes run one at a time, so two decode functions of this session never
    // overlap.
    decoder_.setMaxThreadCount(1);
    decoder_.setObjectName(QStringLiteral("ZelvanoDecoder"));
}

// The application's session is made before its window shows; the TLS backend is loaded and
// the configured CAs are read meanwhile, wanted only by the first request, after the window
// is up. The file's name is taken now, as the session is made.
ZelvanoHttpSession::ZelvanoHttpSession()
    : ZelvanoHttpSession(Clock::system(), Limits{},
                         std::async(std::launch::async, [file = configuredCaFile()] {
                             return trustWith(file.isEmpty() ? QList<QSslCertificate>() : caCertificatesFrom(file));
                         }).share())
{
}

const QSslConfiguration &ZelvanoHttpSession::sslConfiguration() const
{
    // The first call blocks until the trust settings are loaded, then keeps a copy and lets go of
    // the future. Later calls return the copy at once. There is no lock, so calls must stay on one
    // thread.
    if (!ssl_) {
        ssl_ = trust_.get();
        trust_ = {};
    }
    return *ssl_;
}

ZelvanoHttpSession::~ZelvanoHttpSession()
{
    // drop() leads to complete(), which calls release() and would erase from the map being walked.
    // With pending_ emptied beforehand, release() finds nothing and the local map keeps the
    // requests until the destructor's body ends. No callback runs on this path.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto &entry : pending) entry.second->drop();
    // Results still posted to the manager go with it, unrun.
    decoder_.waitForDone();
}

// Splits a job in two: work() runs on the decoder thread, and the function it returns is posted
// back to the session's thread. Only that second function may touch objects living there.
void ZelvanoHttpSession::decodeAside(QObject *context, std::function<std::function<void()>()> work)
{
    // The manager lives on the session's thread until the decoder has finished (see the
    // destructor), so the decoder can always post to it.
    QObject *home = manager_.get();
    // The context is watched from before the job is queued. hadContext tells a caller that gave no
    // context from one whose context has since been destroyed, because the guard is null in both
    // cases.
    decoder_.start([home, guard = QPointer<QObject>(context), hadContext = context != nullptr, work = std::move(work)] {
        std::function<void()> deliver = work();
        QMetaObject::invokeMethod(
            home,
            [guard, hadContext, deliver = std::move(deliver)] {
                // Checked at delivery, on the session's thread, so a context destroyed while the
                // decoder was busy silently discards the result. Without a context the result is
                // delivered regardless.
                if (hadContext && !guard) return;
                deliver();
            },
            Qt::QueuedConnection);
    });
}

detail::ZelvanoPendingRequest *ZelvanoHttpSession::start(QNetworkRequest request, const QByteArray &method,
                                                         const QByteArray &body, QObject *context,
                                                         ZelvanoCallback<ZelvanoHttpAnswer> done)
{
    // Fetching the configuration here, and not in the constructor, is what lets the session be
    // created without waiting; the first request pays for any loading still unfinished.
    request.setSslConfiguration(sslConfiguration());
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = manager_->get(request);
    else if (method == "POST")
        reply = manager_->post(request, body);
    else
        reply = manager_->sendCustomRequest(request, method, body);
    // The map owns the request under its own address as key. The raw pointer handed back is only
    // for observing and cancelling; it gives the caller no ownership and does not keep the request
    // alive.
    auto pending = std::make_unique<detail::ZelvanoPendingRequest>(*this, reply, context, std::move(done));
    detail::ZelvanoPendingRequest *raw = pending.get();
    pending_.emplace(raw, std::move(pending));
    return raw;
}

std::unique_ptr<detail::ZelvanoPendingRequest> ZelvanoHttpSession::release(detail::ZelvanoPendingRequest *request)
{
    // Gives up ownership to complete(). The null result is an ordinary case: the session's
    // destructor has emptied the map by the time it drops the requests.
    auto it = pending_.find(request);
    if (it == pending_.end()) return nullptr;
    auto owned = std::move(it->second);
    pending_.erase(it);
    return owned;
}

namespace detail {

void ZelvanoPendingRequest::DeleteLater::operator()(QObject *object) const
{
    // Deletion is deferred because a reply is often let go from within its own finished signal,
    // where deleting it at once would destroy the sender while it is still emitting.
    if (object) object->deleteLater();
}

ZelvanoPendingRequest::ZelvanoPendingRequest(ZelvanoHttpSession &session, QNetworkReply *reply, QObject *context,
                                             ZelvanoCallback<ZelvanoHttpAnswer> done)
    : session_(session), reply_(reply), context_(context), hadContext_(context != nullptr), done_(std::move(done))
{
    // Received data, sent data and arriving headers all count as progress and push back the idle
    // deadline. The finished signal is the only one of the four that ends the request.
    connect(reply, &QNetworkReply::finished, this, &ZelvanoPendingRequest::replyFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &ZelvanoPendingRequest::restartIdleTimer);
    connect(reply, &QNetworkReply::uploadProgress, this, &ZelvanoPendingRequest::restartIdleTimer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ZelvanoPendingRequest::restartIdleTimer);
    // A destroyed context ends the request without a callback, since the callback may refer to
    // that object.
    if (context) connect(context, &QObject::destroyed, this, &ZelvanoPendingRequest::drop);
    // Armed once and never extended, so even a transfer making steady progress ends at the request
    // limit. The idle deadline is armed right after it, which also covers a server that never
    // answers.
    totalTimer_ = session_.clock().schedule(session_.limits().request, [this] { timedOut(); });
    restartIdleTimer();
}

ZelvanoPendingRequest::~ZelvanoPendingRequest() = default;

void ZelvanoPendingRequest::restartIdleTimer()
{
    if (ended_) return;
    // Replaces the previous deadline, so the idle limit counts from the latest progress. With an
    // idle limit of 15 seconds, data arriving at second 10 moves the deadline to second 25.
    idleTimer_ = session_.clock().schedule(session_.limits().idle, [this] { timedOut(); });
}

void ZelvanoPendingRequest::timedOut()
{
    // Aborting looks exactly like a cancel to QNetworkReply; the result is decided here.
    complete(ZelvanoError::network(QStringLiteral("Zeitueberschreitung")), true);
}

void ZelvanoPendingRequest::cancel()
{
    // Nothing is left to cancel once the request has ended. Calling twice in a row is harmless:
    // both calls queue a completion, and the ended_ check lets only the first take effect.
    if (ended_ || !reply_) return;
    // Both deadlines go first, so that no timeout can get ahead of the queued completion and
    // report itself instead of the cancel.
    totalTimer_.reset();
    idleTimer_.reset();
    // abort() emits finished; still connected, it would run replyFinished() inside this call. The
    // completion is queued instead, so the caller's callback does not run before cancel() has
    // returned.
    disconnect(reply_.get(), nullptr, this, nullptr);
    reply_->abort();
    QMetaObject::invokeMethod(
        this, [this] { complete(ZelvanoFailure::cancelled(), true); }, Qt::QueuedConnection);
}

void ZelvanoPendingRequest::drop()
{
    complete(ZelvanoFailure::cancelled(), false);
}

void ZelvanoPendingRequest::replyFinished()
{
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status takes precedence over the reply's error code, because Qt also reports 4xx and 5xx
    // answers as errors. A 404 therefore goes on as an answer with its body, which the client
    // needs for the server's message.
    if (status.isValid()) {
        complete(ZelvanoHttpAnswer{reply_->readAll(), status.toInt()}, true);
        return;
    }
    complete(transportFailure(reply_->error(), reply_->errorString()), true);
}

// The single exit of every request. With notify false the result is thrown away and the callback
// is destroyed without being called.
void ZelvanoPendingRequest::complete(ZelvanoResult<ZelvanoHttpAnswer> result, bool notify)
{
    if (ended_) return;
    // Set before anything is torn down, so any end that arrives during the steps below returns at
    // the check above.
    ended_ = true;
    totalTimer_.reset();
    idleTimer_.reset();
    if (reply_) {
        // Disconnecting has to come before abort(), otherwise its finished signal would call
        // replyFinished() in the middle of this method.
        disconnect(reply_.get(), nullptr, this, nullptr);
        if (reply_->isRunning()) reply_->abort();
        reply_.reset();
    }
    ZelvanoCallback<ZelvanoHttpAnswer> done = std::move(done_);
    const bool deliver = notify && (!hadContext_ || context_);
    // Taking the request out of the map must not destroy it yet, as this method is still running
    // on it. It is left to the event loop, except in the session's destructor, where release()
    // returns null and the local map still owns it.
    if (std::unique_ptr<ZelvanoPendingRequest> self = session_.release(this)) self.release()->deleteLater();
    // Last on purpose: by now the request is out of the session, so the callback can start new
    // requests or let go of the session without this method touching its members afterwards.
    if (deliver && done) done(std::move(result));
}

} // namespace detail

ZelvanoTask::ZelvanoTask(detail::ZelvanoPendingRequest *request) : request_(request) {}

void ZelvanoTask::cancel()
{
    // Tasks returned by the early refusals in postJson() and signIn() have no request. Cancelling
    // one does nothing, and its queued failure still arrives.
    if (request_) request_->cancel();
}

bool ZelvanoTask::isRunning() const
{
    return request_ && request_->isRunning();
}

// ---------------------------------------------------------------------------------------------
// Client

ZelvanoClient::ZelvanoClient(QUrl baseURL, QString anonKey, std::shared_ptr<ZelvanoHttpSession> session)
    : baseURL_(std::move(baseURL)), anonKey_(std::move(anonKey)), session_(std::move(session))
{
}

ZelvanoClient ZelvanoClient::configured()
{
    return ZelvanoClient(configuredBaseURL(), configuredAnonKey(), std::make_shared<ZelvanoHttpSession>());
}

QUrl ZelvanoClient::configuredBaseURL()
{
    return configuredBaseURL(appInfo());
}

QUrl ZelvanoClient::configuredBaseURL(const QJsonObject &info)
{
    // A missing entry, one that is not a string, a malformed URL, another scheme or an empty host
    // all lead to the built-in address, so callers get a URL in each case without an error to
    // handle.
    const QJsonValue value = info.value(QStringLiteral("ZelvanoSupabaseURL"));
    if (value.isString()) {
        const QString text = value.toString();
        const QUrl url(text, QUrl::StrictMode);
        // QUrl lower-cases the scheme, so "HTTPS:" is checked on the text itself.
        if (url.isValid() && text.startsWith(QLatin1String("https:")) && url.scheme() == QLatin1String("https") &&
            !url.host().isEmpty())
            return url;
    }
    return fallbackBaseURL();
}

QUrl ZelvanoClient::fallbackBaseURL()
{
    static const QUrl url(QStringLiteral(KAVORO_DEFAULT_SERVICE_URL));
    return url;
}

QString ZelvanoClient::configuredAnonKey()
{
    return configuredAnonKey(appInfo());
}

QString ZelvanoClient::configuredAnonKey(const QJsonObject &info)
{
    const QJsonValue value = info.value(QStringLiteral("ZelvanoSupabaseAnonKey"));
    // A missing key, a key of another type and one made of blanks all end as an empty string,
    // which is the value signIn() tests for.
    return value.isString() ? value.toString().trimmed() : QString();
}

QNetworkRequest ZelvanoClient::makeRequest(const QString &path, const ZelvanoQueryItems &queryItems,
                                           const std::optional<QString> &bearer) const
{
    QUrl url = baseURL_;
    // Replaces any path the base URL has, so callers pass the complete path from its leading
    // slash.
    url.setPath(path);
    if (!queryItems.isEmpty()) {
        QUrlQuery query;
        for (const auto &[name, value] : queryItems) query.addQueryItem(literalForQuery(name), literalForQuery(value));
        // The service reads a bare "+" as a space; QUrlQuery leaves it bare.
        QString encoded = query.query(QUrl::FullyEncoded);
        // Has to follow the encoding: a "%2B" put in earlier would have its own percent sign
        // escaped to "%252B". A value of "+49 30" leaves here as "%2B49%2030".
        encoded.replace(QLatin1Char('+'), QStringLiteral("%2B"));
        url.setQuery(encoded, QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("apikey", anonKey_.toUtf8());
    // Without a user's token the anonymous key serves as bearer too; sign-in, renewal and the
    // pairing call go out this way.
    request.setRawHeader("Authorization", "Bearer " + bearer.value_or(anonKey_).toUtf8());
    return request;
}

ZelvanoTask ZelvanoClient::perform(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                                   QObject *context, ZelvanoCallback<ZelvanoHttpAnswer> done) const
{
    return ZelvanoTask(session_->start(request, method, body, context, std::move(done)));
}

ZelvanoTask ZelvanoClient::postJson(const QNetworkRequest &request, const QJsonObject &body, QObject *context,
                                    ZelvanoCallback<ZelvanoHttpAnswer> done) const
{
    // The check runs before anything is sent. A refusal takes the same route as a network result:
    // the caller first gets its task back and the failure follows from the event loop. Without a
    // context the manager is the receiver, so the failure is lost if the session ends first.
    if (!holdsOnlyFiniteNumbers(body)) {
        // JSON has no NaN or infinity; Qt would quietly send null instead.
        deliverLater(context ? context : &session_->manager(), [done = std::move(done)] {
            done(ZelvanoFailure::other(QStringLiteral("JSON-Serialisierung fehlgeschlagen: ungueltige Zahl")));
        });
        return {};
    }
    return perform(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), context, std::move(done));
}

QString ZelvanoClient::unavailableText()
{
    return QStringLiteral("Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.");
}

QString ZelvanoClient::serverMessage(const QByteArray &body, int status, ErrorBodyForm form)
{
    // Bodies of answers from 500 upwards are not even parsed, so their text does not reach the
    // user.
    if (status <= 499) {
        const std::optional<QJsonValue> value = parseJsonValue(body);
        if (value && value->isObject()) {
            const QJsonValue field = value->toObject().value(form == ErrorBodyForm::Message ? QStringLiteral("message")
                                                                                            : QStringLiteral("error"));
            if (field.isString()) {
                const QString text = field.toString();
                // Text of exactly 200 visible characters is passed on; with 201, or with none, the
                // general message replaces it.
                if (!text.isEmpty() && visibleLength(text) <= 200) return text;
            }
        }
    }
    return unavailableText();
}

QUrl ZelvanoClient::realtimeURL() const
{
    QUrl url = baseURL_;
    // Keeps the host and port of the HTTP calls and exchanges scheme and path. The key travels in
    // the query here, not in a header as in makeRequest().
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), literalForQuery(anonKey_));
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

// ---------------------------------------------------------------------------------------------
// Sign-in calls

QString ZelvanoClient::authErrorMessage(int status, const std::optional<QString> &errorText)
{
    // Lower-casing once makes the phrase tests independent of the server's spelling. The order
    // matters, as known phrases come before the bare status: a 400 saying "Email not confirmed"
    // gets the confirmation message, while a 400 with unknown text gets the general refusal.
    const QString text = errorText.value_or(QString()).toLower();
    const auto has = [&text](const char *phrase) { return text.contains(QLatin1String(phrase)); };
    if (has("invalid login credentials") || has("invalid_credentials") || has("invalid_grant"))
        return QStringLiteral("E-Mail oder Passwort ist falsch.");
    if (has("email not confirmed") || has("email_not_confirmed"))
        return QStringLiteral("Die E-Mail-Adresse ist noch nicht bestaetigt.");
    if (has("rate limit") || has("over_request_rate_limit") || status == 429)
        return QStringLiteral("Zu viele Versuche - bitte kurz warten.");
    if (has("user_banned") || has("banned")) return QStringLiteral("Dieses Konto ist gesperrt.");
    if (status == 400 || status == 401 || status == 403)
        return QStringLiteral("Anmeldung abgelehnt - bitte Zugangsdaten pruefen.");
    return QStringLiteral("Anmeldung derzeit nicht moeglich - bitte spaeter erneut versuchen.");
}

ZelvanoTask ZelvanoClient::authRequest(const QString &path, const ZelvanoQueryItems &queryItems,
                                       const QJsonObject &body, const QString &fallbackEmail, QObject *context,
                                       ZelvanoCallback<ZelvanoSession> done) const
{
    // The callback holds the clock and not the client, so the client object may be gone when the
    // answer comes. If that client held the last reference to the session, the session's
    // destructor drops the request and no callback runs.
    Clock *clock = &session_->clock();
    return postJson(makeRequest(path, queryItems, std::nullopt), body, context,
                    [fallbackEmail, clock, done = std::move(done)](ZelvanoResult<ZelvanoHttpAnswer> result) {
                        if (!result.ok()) return done(result.failure());
                        const ZelvanoHttpAnswer &answer = result.value();
                        if (isSuccess(answer.status)) {
                            std::optional<ZelvanoSession> session =
                                decodeTokenAnswer(answer.body, fallbackEmail, *clock);
                            if (!session)
                                return done(ZelvanoError::network(QStringLiteral("unerwartete Antwort der Anmeldung")));
                            return done(std::move(*session));
                        }
                        const QString message = authErrorMessage(answer.status, authErrorText(answer.body));
                        // The failure's kind matters to the callers: refresh() and
                        // verifyMagicLink() reinterpret only Auth. A 429 stays a server failure,
                        // so being throttled during a renewal is not mistaken for an expired
                        // session.
                        if (answer.status == 400 || answer.status == 401 || answer.status == 403)
                            return done(ZelvanoError::auth(message));
                        done(ZelvanoError::server(answer.status, message));
                    });
}

ZelvanoTask ZelvanoClient::signIn(const QString &email, const QString &password, QObject *context,
                                  ZelvanoCallback<ZelvanoSession> done) const
{
    // An empty key would go out as both apikey and bearer, so the attempt ends here with its own
    // message and no password is sent.
    if (anonKey_.isEmpty()) {
        deliverLater(context ? context : &session_->manager(), [done = std::move(done)] {
            done(ZelvanoError::auth(
                QStringLiteral("Diese App-Version ist nicht fuer die Zelvano-Anmeldung konfiguriert - "
                               "bitte den Fallback (QR-Code) nutzen.")));
        });
        return {};
    }
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    return authRequest(QStringLiteral("/auth/v1/token"), {{QStringLiteral("grant_type"), QStringLiteral("password")}},
                       body, email, context, std::move(done));
}

ZelvanoTask ZelvanoClient::verifyMagicLink(const QString &tokenHash, const QString &email, QObject *context,
                                           ZelvanoCallback<ZelvanoSession> done) const
{
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("magiclink")},
                           {QStringLiteral("token_hash"), tokenHash}};
    return authRequest(
        QStringLiteral("/auth/v1/verify"), {}, body, email, context,
        [done = std::move(done)](ZelvanoResult<ZelvanoSession> result) {
            // Only a refusal by the service gets the pairing text; network and server failures
            // pass through unchanged. error() is tested before it is used because a failure may
            // carry none.
            if (!result.ok() && result.failure().error() &&
                result.failure().error()->kind() == ZelvanoError::Kind::Auth)
                return done(ZelvanoError::auth(QStringLiteral(
                    "Die Freigabe konnte nicht eingeloest werden - bitte im Dashboard erneut koppeln.")));
            done(std::move(result));
        });
}

ZelvanoTask ZelvanoClient::refresh(const ZelvanoSession &session, QObject *context,
                                   ZelvanoCallback<ZelvanoSession> done) const
{
    const QJsonObject body{{QStringLiteral("refresh_token"), session.refreshToken}};
    return authRequest(QStringLiteral("/auth/v1/token"),
                       {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}}, body, session.email, context,
                       [done = std::move(done)](ZelvanoResult<ZelvanoSession> result) {
                           // A refused refresh token means the session cannot be continued, so it
                           // is reported as expired. A failed connection keeps its own failure and
                           // says nothing about the session.
                           if (!result.ok() && result.failure().error() &&
                               result.failure().error()->kind() == ZelvanoError::Kind::Auth)
                               return done(ZelvanoError::sessionExpired());
                           done(std::move(result));
                       });
}

ZelvanoTask ZelvanoClient::logout(const ZelvanoSession &session, QObject *context, std::function<void()> done) const
{
    const QNetworkRequest request = makeRequest(
        QStringLiteral("/auth/v1/logout"), {{QStringLiteral("scope"), QStringLiteral("local")}}, session.accessToken);
    // The result is ignored, so done runs after a refusal or a timeout just as after success. It
    // does not run if the context is destroyed first.
    return perform(request, "POST", QByteArray(), context,
                   [done = std::move(done)](const ZelvanoResult<ZelvanoHttpAnswer> &) {
                       if (done) done();
                   });
}

// ---------------------------------------------------------------------------------------------
// Function calls, table reads and database functions

ZelvanoTask ZelvanoClient::callFunction(const QString &name, const QJsonObject &body, const ZelvanoSession &session,
                                        QObject *context, ZelvanoCallback<QJsonValue> done) const
{
    return postJson(makeRequest(QStringLiteral("/functions/v1/") + name, {}, session.accessToken), body, context,
                    [name, done = std::move(done)](ZelvanoResult<ZelvanoHttpAnswer> result) {
                        if (!result.ok()) return done(result.failure());
                        const ZelvanoHttpAnswer &answer = result.value();
                        // Tested ahead of the general failure branch and without reading the body,
                        // because this is the failure on which exchangeWithOneRenewal() renews the
                        // session and repeats the call.
                        if (answer.status == 401) return done(ZelvanoError::sessionExpired());
                        if (!isSuccess(answer.status))
                            return done(ZelvanoError::server(
                                answer.status, serverMessage(answer.body, answer.status, ErrorBodyForm::Error)));
                        std::optional<QJsonValue> value = parseJsonValue(answer.body);
                        if (!value) return done(ZelvanoError::network(unexpectedAnswer(name)));
                        done(std::move(*value));
                    });
}

ZelvanoTask ZelvanoClient::callKopplung(const QJsonObject &body, QObject *context,
                                        ZelvanoCallback<QJsonValue> done) const
{
    return postJson(makeRequest(QStringLiteral("/functions/v1/softphone-kopplung"), {}, std::nullopt), body, context,
                    [done = std::move(done)](ZelvanoResult<ZelvanoHttpAnswer> result) {
                        if (!result.ok()) return done(result.failure());
                        const ZelvanoHttpAnswer &answer = result.value();
                        if (!isSuccess(answer.status)) {
                            const QString message = serverMessage(answer.body, answer.status, ErrorBodyForm::Error);
                            // No user session is involved, so a 401 is an Auth failure here and
                            // not an expired session. The range is wider than in authRequest(): a
                            // 404 counts as Auth here but as a server failure there.
                            if (answer.status >= 400 && answer.status <= 499) return done(ZelvanoError::auth(message));
                            return done(ZelvanoError::server(answer.status, message));
                        }
                        std::optional<QJsonValue> value = parseJsonValue(answer.body);
                        if (!value)
                            return done(ZelvanoError::network(QStringLiteral("unerwartete Antwort der Kopplung")));
                        done(std::move(*value));
                    });
}

namespace {

// Status handling of table reads and database functions: 401 is an expired session whatever
// the body says, other failures carry the server's "message".
std::optional<ZelvanoFailure> restFailure(const ZelvanoHttpAnswer &answer)
{
    if (answer.status == 401) return ZelvanoFailure(ZelvanoError::sessionExpired());
    if (!isSuccess(answer.status))
        return ZelvanoFailure(
            ZelvanoError::server(answer.status, ZelvanoClient::serverMessage(answer.body, answer.status,
                                                                             ZelvanoClient::ErrorBodyForm::Message)));
    // No failure means only that the status was 2xx. The body is still unparsed, and each caller
    // checks its form.
    return std::nullopt;
}

} // namespace

ZelvanoTask ZelvanoClient::select(const QString &table, const ZelvanoQueryItems &queryItems,
                                  const ZelvanoSession &session, QObject *context,
                                  ZelvanoCallback<QJsonArray> done) const
{
    const QNetworkRequest request = makeRequest(QStringLiteral("/rest/v1/") + table, queryItems, session.accessToken);
    return perform(request, "GET", QByteArray(), context,
                   [table, done = std::move(done)](ZelvanoResult<ZelvanoHttpAnswer> result) {
                       if (!result.ok()) return done(result.failure());
                       if (auto failure = restFailure(result.value())) return done(*failure);
                       const std::optional<QJsonValue> value = parseJsonValue(result.value().body);
                       // A table read must answer with an array. An empty array is a valid result,
                       // while an object or bare value is reported as an unexpected answer.
                       if (!value || !value->isArray()) return done(ZelvanoError::network(unexpectedAnswer(table)));
                       done(value->toArray());
                   });
}

ZelvanoTask ZelvanoClient::selectAside(const QString &table, const ZelvanoQueryItems &queryItems,
                                       const ZelvanoSession &session, QObject *context, AsideDecode decode) const
{
    const QNetworkRequest request = makeRequest(QStringLiteral("/rest/v1/") + table, queryItems, session.accessToken);
    // A plain pointer, because the session stores this callback: a shared pointer inside it would
    // make the session keep itself alive while the request is pending.
    ZelvanoHttpSession *http = session_.get();
    return perform(request, "GET", QByteArray(), context,
                   [http, context, table, decode = std::move(decode)](ZelvanoResult<ZelvanoHttpAnswer> result) {
                       // decode() returns the function that delivers, and the second pair of
                       // parentheses runs it on the spot. Failures need no parsing, so both steps
                       // happen on the session's thread.
                       if (!result.ok()) return decode(result.failure())();
                       if (auto failure = restFailure(result.value())) return decode(*failure)();
                       // The request's callback runs while the session holds it, so the
                       // session is still there.
                       http->decodeAside(context, [table, decode, body = std::move(result.value().body)] {
                           const std::optional<QJsonValue> value = parseJsonValue(body);
                           if (!value || !value->isArray())
                               return decode(ZelvanoError::network(unexpectedAnswer(table)));
                           return decode(value->toArray());
                       });
                   });
}

ZelvanoTask ZelvanoClient::rpc(const QString &function, const QJsonObject &body, const ZelvanoSession &session,
                               QObject *context, ZelvanoCallback<QJsonValue> done) const
{
    return postJson(makeRequest(QStringLiteral("/rest/v1/rpc/") + function, {}, session.accessToken), body, context,
                    [function, done = std::move(done)](ZelvanoResult<ZelvanoHttpAnswer> result) {
                        if (!result.ok()) return done(result.failure());
                        if (auto failure = restFailure(result.value())) return done(*failure);
                        // Unlike select(), this takes any JSON value, since a database function
                        // may return a single number or string as well as rows.
                        std::optional<QJsonValue> value = parseJsonValue(result.value().body);
                        if (!value) return done(ZelvanoError::network(unexpectedAnswer(function)));
                        done(std::move(*value));
                    });
}

} // namespace kavoro
