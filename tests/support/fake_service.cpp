/*
 * Runs an HTTPS server on localhost that answers sign-in, function, RPC and table requests from
 * data held in memory. A request enters through the nested server class and handle(), which
 * applies at most one queued override, lets route() compute the answer, records the request and
 * then writes, delays or holds the response. Tests seed tables, users and handlers, and queue
 * overrides, before the client sends the request they concern. The token maps are the shared
 * state: sign-in and renewal fill them, and the route checks and channel code consult them.
 * Websocket upgrades leave this path early and come out through nextWebSocket().
 */
#include "fake_service.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace testsupport {

// Header names are case-insensitive in HTTP, so "apikey" finds "ApiKey" too. The first match wins,
// and a missing header looks the same as an empty one.
QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return QByteArray();
}

QString FakeRequest::bearer() const
{
    // The scheme is matched exactly, including its space, and mid(7) cuts those seven characters.
    // Another scheme gives an empty token, which route() treats as not signed in.
    const QByteArray value = header("Authorization");
    return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)) : QString();
}

QJsonObject FakeRequest::json() const
{
    // A body that is not a JSON object gives an empty object, so handlers see missing fields
    // instead of an error.
    return QJsonDocument::fromJson(body).object();
}

FakeResponse FakeResponse::json(int status, const QJsonValue &value)
{
    // Only arrays and objects can be a QJsonDocument's root here. A bare string or number would go
    // through toObject() and be sent as {}.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return FakeResponse{status, doc.toJson(QJsonDocument::Compact)};
}

FakeResponse FakeResponse::raw(int status, const QByteArray &body)
{
    return FakeResponse{status, body};
}

// Connects Qt's abstract server to FakeService, which does the actual work in handle().
class FakeService::Server : public QAbstractHttpServer {
public:
    explicit Server(FakeService &owner) : owner_(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        return owner_.handle(request, socket);
    }
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        auto responder = makeResponder(request, socket);
        FakeService::write(responder, FakeResponse::json(404, QJsonObject{{"message", "not found"}}));
    }

private:
    // makeResponder() is protected in Qt's server class, and FakeService::handle() needs it to
    // build its responder.
    friend class FakeService;
    FakeService &owner_;
};

namespace {

// Created on first use and shared by every FakeService in the process, so services started one
// after another present certificates from the same CA.
std::shared_ptr<TestCa> sharedCa()
{
    static std::shared_ptr<TestCa> ca = std::make_shared<TestCa>();
    return ca;
}

} // namespace

FakeService::FakeService(QObject *parent) : QObject(parent), ca_(sharedCa()), server_(std::make_unique<Server>(*this))
{
    // If the CA or its files can't be used, the constructor returns without listening and requests
    // to the service can't succeed.
    if (!ca_->isValid()) return;
    QFile certFile(ca_->certFile());
    QFile keyFile(ca_->keyFile());
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return;
    const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    // TLS must be set up before listen(), since Qt decides there which kind of server socket to
    // create.
    server_->sslSetup(certificate, key);
    // Port 0 lets the system pick a free port, so several services can run side by side. The
    // chosen number ends up in baseUrl().
    port_ = server_->listen(QHostAddress::LocalHost, 0);
    connect(server_.get(), &QAbstractHttpServer::newWebSocketConnection, this, &FakeService::webSocketConnected);
}

FakeService::~FakeService()
{
    // Held responders write to sockets owned by the server, so they are dropped before the server
    // goes.
    stalled_.clear();
    server_.reset();
}

QUrl FakeService::baseUrl() const
{
    return QUrl(QStringLiteral("https://localhost:%1").arg(port_));
}

kavoro::ZelvanoClient FakeService::client(kavoro::Clock &clock, kavoro::ZelvanoHttpSession::Limits limits) const
{
    // Each call creates a separate session, so clients made here don't share one. The anon key is
    // read at the time of the call, and a later change does not reach this client through the
    // constructor argument.
    auto session = std::make_shared<kavoro::ZelvanoHttpSession>(clock, limits,
                                                                QSslCertificate::fromPath(ca_->caFile(), QSsl::Pem));
    return kavoro::ZelvanoClient(baseUrl(), anonKey_, std::move(session));
}

// ---- users and tokens

void FakeService::addUser(const QString &email, const QString &password, const QString &userId, bool answerEmail)
{
    // Duplicates are not checked. Password sign-in takes the first entry whose email and password
    // both match.
    users_.append(User{email, password, userId, answerEmail});
}

void FakeService::addMagicLink(const QString &tokenHash, const QString &userId)
{
    magicLinks_.insert(tokenHash, userId);
}

// Both tokens of a pair carry the same counter and UUID: the third call gives "access-3-..." and
// "refresh-3-..." with equal endings, which makes pairs easy to spot in test output. Being in the
// map is what makes a token valid.
FakeService::Tokens FakeService::issueTokens(const QString &userId)
{
    ++tokenCounter_;
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Tokens tokens{QStringLiteral("access-%1-%2").arg(tokenCounter_).arg(random),
                  QStringLiteral("refresh-%1-%2").arg(tokenCounter_).arg(random)};
    accessTokens_.insert(tokens.access, userId);
    refreshTokens_.insert(tokens.refresh, userId);
    return tokens;
}

kavoro::ZelvanoSession FakeService::issueSession(const QString &userId, const QDateTime &expiresAt)
{
    // Registers the tokens as a real sign-in would, but without a request. The expiry goes only
    // into the returned session; the service itself keeps accepting the token until it is removed.
    const Tokens tokens = issueTokens(userId);
    QString email;
    for (const User &user : std::as_const(users_))
        if (user.id == userId) email = user.email;
    return kavoro::ZelvanoSession{tokens.access, tokens.refresh, expiresAt, userId, email};
}

void FakeService::expireAccessToken(const QString &accessToken)
{
    // The refresh token issued with it stays in its own map, so the client can still renew after
    // the 401.
    accessTokens_.remove(accessToken);
}

void FakeService::expireAllAccessTokens()
{
    accessTokens_.clear();
}

void FakeService::revokeRefreshTokens()
{
    // Access tokens already issued continue to work; it is the next renewal that fails.
    refreshTokens_.clear();
}

bool FakeService::isValidAccessToken(const QString &token) const
{
    // No clock is involved: a token is valid exactly as long as it is in the map.
    return accessTokens_.contains(token);
}

// ---- data and endpoints

void FakeService::seedRows(const QString &table, const QJsonArray &rows)
{
    // Replaces the whole table. Seeding an empty array still makes the table exist, so a read
    // answers [] instead of 404.
    tables_.insert(table, rows);
}

void FakeService::setFunction(const QString &name, Handler handler)
{
    functions_.insert(name, std::move(handler));
}

void FakeService::setRpc(const QString &name, Handler handler)
{
    rpcs_.insert(name, std::move(handler));
}

void FakeService::setRoute(const QByteArray &method, const QString &path, Handler handler)
{
    // The key must have the same form as the one route() builds, for example "GET /some/path". The
    // path is matched whole, not as a prefix, and the method must be in upper case as methodName()
    // returns it.
    routes_.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path, std::move(handler));
}

void FakeService::enableWebSocket(const QString &path)
{
    webSocketPath_ = path;
}

std::unique_ptr<QWebSocket> FakeService::nextWebSocket()
{
    // The null result tells callers that the queue is empty; FakeRealtime::takeConnections() ends
    // its loop on it. Otherwise the caller owns the socket.
    if (!server_->hasPendingWebSocketConnections()) return nullptr;
    return server_->nextPendingWebSocketConnection();
}

// ---- controls and inspection

void FakeService::failNext(const QString &pathPrefix, int status, const QByteArray &body, int times)
{
    // With a status set, handle() skips the route, so a failed sign-in issues no token and a
    // failed renewal does not use up the refresh token.
    Override o;
    o.pathPrefix = pathPrefix;
    o.status = status;
    o.body = body;
    o.times = times;
    overrides_.append(o);
}

void FakeService::delayNext(const QString &pathPrefix, int milliseconds)
{
    // No status is set, so the route still runs when the request arrives and only the writing
    // waits.
    Override o;
    o.pathPrefix = pathPrefix;
    o.delayMs = milliseconds;
    overrides_.append(o);
}

void FakeService::stallNext(const QString &pathPrefix)
{
    Override o;
    o.pathPrefix = pathPrefix;
    o.stall = true;
    overrides_.append(o);
}

void FakeService::releaseStalled()
{
    // The list is emptied before anything is written, so a request stalled from then on joins a
    // fresh list and is not released with this batch.
    auto held = std::move(stalled_);
    stalled_.clear();
    // The socket pointer turns null when the client has hung up, and such entries are skipped. The
    // route has already run for a held request: a renewal answered 503 here has still used up its
    // refresh token.
    for (Held &h : held)
        if (h.socket) write(*h.responder, FakeResponse::json(503, QJsonObject{{"message", "released"}}));
}

void FakeService::releaseStalledWithAnswers()
{
    // Sends the answers computed when the requests arrived, so rows seeded since then are not in
    // them.
    auto held = std::move(stalled_);
    stalled_.clear();
    for (Held &h : held)
        if (h.socket) write(*h.responder, h.response);
}

// Gives the oldest queued override whose prefix fits, and only that one. With a failure for
// "/rest" set to two times and a delay for "/rest" queued after it, the first two requests fail
// and the third is delayed.
std::optional<FakeService::Override> FakeService::takeOverride(const QString &path)
{
    for (qsizetype i = 0; i < overrides_.size(); ++i) {
        Override &o = overrides_[i];
        if (!path.startsWith(o.pathPrefix)) continue;
        // Copied first, because removeAt() would leave the reference dangling. With times at 2,
        // the first use lowers it to 1 and keeps the entry; the second reaches 0 and removes it.
        Override taken = o;
        if (--o.times <= 0) overrides_.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

int FakeService::requestCount(const QString &pathPrefix) const
{
    // An empty prefix counts every recorded request. Websocket upgrades are not among them, as
    // handle() keeps those in lastUpgrade_.
    return int(std::count_if(requests_.begin(), requests_.end(),
                             [&](const FakeRequest &r) { return r.path.startsWith(pathPrefix); }));
}

QList<FakeRequest> FakeService::requests(const QString &pathPrefix) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest &r : requests_)
        if (r.path.startsWith(pathPrefix)) matching.append(r);
    return matching;
}

FakeRequest FakeService::lastRequest(const QString &pathPrefix) const
{
    const QList<FakeRequest> matching = requests(pathPrefix);
    // Without a match the result is a default FakeRequest, so check requestCount() if the
    // difference matters.
    return matching.isEmpty() ? FakeRequest() : matching.last();
}

// ---- request handling

void FakeService::write(QHttpServerResponder &responder, const FakeResponse &response)
{
    // The cast lets a test use status numbers that Qt's enum doesn't name.
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    if (!response.body.isEmpty()) responder.writeHeader("Content-Type", response.contentType);
    // The length tells the client where the body ends on a connection that stays open. It has to
    // be written before the body, like every header.
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

namespace {

// route() and the setRoute() keys compare these names as upper-case text.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

} // namespace

bool FakeService::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    FakeRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    // Kept percent-encoded, so an escaped "&" or "=" inside a value isn't mistaken for a separator
    // when the query is split later.
    r.rawQuery = request.url().query(QUrl::FullyEncoded);
    r.headers = request.headers();
    r.body = request.body();

    // A websocket upgrade gets no HTTP answer: the server then hands the socket over.
    if (webSocketPath_ && r.path == *webSocketPath_ && r.header("Upgrade").toLower() == "websocket") {
        // Remembered apart from requests_, and no override is used up. Returning true tells Qt
        // that the request was accepted.
        lastUpgrade_ = r;
        return true;
    }

    QHttpServerResponder responder = Server::makeResponder(request, socket);
    std::optional<Override> override = takeOverride(r.path);
    // A status override replaces the route completely. With a delay or a stall the route runs now,
    // so its effects on tokens and its view of the tables date from arrival, not from when the
    // answer is written.
    FakeResponse response = override && override->status ? FakeResponse{override->status, override->body} : route(r);
    // Appended after route(), which fills in the userId on this same object. A request failed by
    // an override is recorded without one.
    requests_.append(r);
    // Emitted before anything is written, so a directly connected slot runs while the client is
    // still waiting.
    emit requestReceived(r.path);

    if (override && override->stall) {
        // The responder can only be moved, so it goes to the heap and outlives this call. QPointer
        // notices if the client disconnects in the meantime.
        stalled_.push_back(
            Held{std::make_unique<QHttpServerResponder>(std::move(responder)), QPointer<QTcpSocket>(socket), response});
        return true;
    }
    if (override && override->delayMs > 0) {
        // Held through a shared_ptr because its responder can't be copied along with the lambda.
        // These answers are not in stalled_, so releasing stalled requests leaves them to their
        // timer.
        auto held = std::make_shared<Held>(
            Held{std::make_unique<QHttpServerResponder>(std::move(responder)), socket, response});
        // Passing this as context cancels the callback if the service is destroyed before the
        // delay is over.
        QTimer::singleShot(override->delayMs, this, [held, response] {
            if (held->socket) write(*held->responder, response);
        });
        return true;
    }
    write(responder, response);
    return true;
}

FakeResponse FakeService::route(FakeRequest &request)
{
    // Routes check tokens themselves where they need to; they are told whose token came.
    request.userId = accessTokens_.value(request.bearer());
    const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    // Custom routes come first, ahead of the API key check, so they can replace a built-in
    // endpoint and must check key and token themselves. value() returns a copy of the handler, so
    // it may register a replacement for itself while running.
    if (routes_.contains(key)) return routes_.value(key)(request);

    if (!anonKey_.isEmpty() && request.header("apikey") != anonKey_.toUtf8())
        return FakeResponse::json(401, QJsonObject{{"message", "Invalid API key"}});

    // Sign-in has to work without a user token, so the auth paths are dispatched before the checks
    // on userId.
    if (request.path.startsWith(QLatin1String("/auth/v1/"))) return authEndpoint(request);

    static const QString functionsPrefix = QStringLiteral("/functions/v1/");
    if (request.path.startsWith(functionsPrefix) && request.method == "POST") {
        const QString name = request.path.mid(functionsPrefix.size());
        // This one function may be called without a signed-in user; the API key check above still
        // applies to it.
        const bool withPublicKey = name == QLatin1String("softphone-kopplung");
        if (!withPublicKey && request.userId.isEmpty())
            return FakeResponse::json(401, QJsonObject{{"error", "Invalid JWT"}});
        if (!functions_.contains(name)) return FakeResponse::json(404, QJsonObject{{"error", "Function not found"}});
        return functions_.value(name)(request);
    }

    static const QString rpcPrefix = QStringLiteral("/rest/v1/rpc/");
    // The RPC prefix also begins with the table prefix below, and the method tells them apart:
    // POST calls a function, while a GET on the same path would be read as a table named
    // "rpc/...".
    if (request.path.startsWith(rpcPrefix) && request.method == "POST") {
        if (request.userId.isEmpty()) return FakeResponse::json(401, QJsonObject{{"message", "JWT expired"}});
        const QString name = request.path.mid(rpcPrefix.size());
        if (!rpcs_.contains(name)) return FakeResponse::json(404, QJsonObject{{"message", "function not found"}});
        return rpcs_.value(name)(request);
    }

    static const QString restPrefix = QStringLiteral("/rest/v1/");
    if (request.path.startsWith(restPrefix) && request.method == "GET") {
        if (request.userId.isEmpty()) return FakeResponse::json(401, QJsonObject{{"message", "JWT expired"}});
        return tableRead(request, request.path.mid(restPrefix.size()));
    }
    return FakeResponse::json(404, QJsonObject{{"message", "not found"}});
}

FakeResponse FakeService::tokenAnswer(const QString &userId)
{
    // Each successful grant adds a new pair and leaves earlier access tokens valid. "expires_in"
    // is only reported to the client, and the service doesn't enforce it.
    const Tokens tokens = issueTokens(userId);
    QJsonObject user{{"id", userId}};
    // The email is left out for users added with answerEmail off, so a test can see how the client
    // copes without it.
    for (const User &u : std::as_const(users_))
        if (u.id == userId && u.answerEmail) user.insert("email", u.email);
    return FakeResponse::json(200, QJsonObject{{"access_token", tokens.access},
                                               {"token_type", "bearer"},
                                               {"expires_in", expiresIn_},
                                               {"refresh_token", tokens.refresh},
                                               {"user", user}});
}

FakeResponse FakeService::authEndpoint(const FakeRequest &request)
{
    const QJsonObject body = request.json();
    if (request.path == QLatin1String("/auth/v1/token") && request.method == "POST") {
        const QString grant = request.query().queryItemValue(QStringLiteral("grant_type"));
        if (grant == QLatin1String("password")) {
            // Email and password are compared exactly, including case. A wrong password and an
            // unknown email give the same answer.
            for (const User &user : std::as_const(users_))
                if (user.email == body.value("email").toString() && user.password == body.value("password").toString())
                    return tokenAnswer(user.id);
            return FakeResponse::json(
                400, QJsonObject{{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}});
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString token = body.value("refresh_token").toString();
            if (!refreshTokens_.contains(token))
                return FakeResponse::json(
                    400, QJsonObject{{"error", "invalid_grant"},
                                     {"error_description", "Invalid Refresh Token: Refresh Token Not Found"}});
            // Refresh tokens are used once: the renewal hands out a new pair.
            const QString userId = refreshTokens_.take(token);
            // The old token was taken out above, so sending the same renewal twice succeeds once
            // and then gets the 400.
            return tokenAnswer(userId);
        }
        return FakeResponse::json(400, QJsonObject{{"error", "unsupported_grant_type"}});
    }
    if (request.path == QLatin1String("/auth/v1/verify") && request.method == "POST") {
        const QString hash = body.value("token_hash").toString();
        // The type is checked before the link is taken, so a request with a wrong type leaves the
        // link usable. A successful one consumes it, and a second try gets the 403.
        if (body.value("type").toString() != QLatin1String("magiclink") || !magicLinks_.contains(hash))
            return FakeResponse::json(
                403, QJsonObject{{"error_code", "otp_expired"}, {"msg", "Email link is invalid or has expired"}});
        return tokenAnswer(magicLinks_.take(hash));
    }
    if (request.path == QLatin1String("/auth/v1/logout") && request.method == "POST") {
        if (request.userId.isEmpty()) return FakeResponse::json(401, QJsonObject{{"message", "invalid JWT"}});
        // Removes only the access token this request came with; other sessions of the same user
        // continue.
        accessTokens_.remove(request.bearer());
        return FakeResponse::raw(204, QByteArray());
    }
    return FakeResponse::json(404, QJsonObject{{"message", "not found"}});
}

FakeResponse FakeService::tableRead(const FakeRequest &request, const QString &table) const
{
    // A table exists once it has been seeded, even with no rows. Other names get the 404.
    if (!tables_.contains(table))
        return FakeResponse::json(
            404, QJsonObject{{"message", QStringLiteral("relation \"%1\" does not exist").arg(table)}});
    // The filters the client's features use: column=eq.value, order=column.asc|desc, limit, offset.
    QList<QJsonObject> rows;
    for (const QJsonValue &row : tables_.value(table)) rows.append(row.toObject());
    // -1 means no limit. Limit and offset are only noted in the loop and applied after it, so
    // their position in the query doesn't matter.
    int limit = -1;
    int offset = 0;
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        // Column selection is ignored, and rows come back with all their fields.
        if (name == QLatin1String("select")) continue;
        if (name == QLatin1String("limit")) {
            limit = value.toInt();
        } else if (name == QLatin1String("offset")) {
            offset = value.toInt();
        } else if (name == QLatin1String("order")) {
            const QString column = value.section(QLatin1Char('.'), 0, 0);
            const bool descending = value.endsWith(QLatin1String(".desc"));
            // Stable, so rows with equal values keep their seeded order. Values that can't be
            // compared count as neither less nor greater and are treated as ties.
            std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
                const QVariant va = a.value(column).toVariant(), vb = b.value(column).toVariant();
                const auto order = QVariant::compare(va, vb);
                return descending ? order == QPartialOrdering::Greater : order == QPartialOrdering::Less;
            });
        } else if (value.startsWith(QLatin1String("eq."))) {
            // For "id=eq.42" the wanted text is "42", and a row whose id is the number 42 or the
            // string "42" stays. Several such filters narrow the rows one after another;
            // parameters with other operators change nothing.
            const QString wanted = value.mid(3);
            rows.removeIf([&](const QJsonObject &row) {
                const QJsonValue v = row.value(name);
                const QString text = v.isString() ? v.toString() : v.toVariant().toString();
                return text != wanted;
            });
        }
    }
    QJsonArray answer;
    // With five rows, offset 2 and limit 2, this appends indexes 2 and 3 and stops as the answer
    // reaches the limit. An offset past the end gives an empty array.
    for (qsizetype i = offset; i < rows.size() && (limit < 0 || answer.size() < limit); ++i) answer.append(rows.at(i));
    return FakeResponse::json(200, answer);
}

} // namespace testsupport
