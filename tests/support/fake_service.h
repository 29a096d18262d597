#pragma once

// The project's stand-in for the Zelvano service: real HTTPS on "localhost" (a throwaway CA
// from TestCa) on a port the OS picks. It answers the authentication endpoints, table reads,
// database functions and server functions with token checks, and lets a test seed rows,
// make the next answers fail, delay or stall them, count requests and read their headers.
//
// Extending it: setFunction / setRpc add server and database functions, seedRows adds
// tables, setRoute adds any other endpoint (pairing, ...). enableWebSocket accepts websocket
// connections on the same port (the realtime feed): the upgrade request gets no HTTP answer,
// which is what lets QAbstractHttpServer hand the socket over (an HTTP error written there
// does not stop the upgrade either: to refuse a websocket, take it and close it).

#include "test_ca.h"

#include "platform/clock.h"
#include "service/zelvano_client.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

class QHttpServerRequest;
class QHttpServerResponder;

namespace testsupport {

struct FakeRequest {
    QByteArray method;
    QString path;
    // The query exactly as it came over the wire (percent-encoded).
    QString rawQuery;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The user whose valid access token came with the request; empty otherwise.
    QString userId;

    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    // The first header of that name (any case); null when absent.
    QByteArray header(const QByteArray &name) const;
    // The token after "Bearer " in "Authorization".
    QString bearer() const;
    QJsonObject json() const;
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static FakeResponse json(int status, const QJsonValue &value);
    static FakeResponse raw(int status, const QByteArray &body);
};

class FakeService : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    bool isListening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QUrl baseUrl() const;
    const TestCa &ca() const { return *ca_; }
    QString anonKey() const { return anonKey_; }
    // Requests must carry this key in "apikey" (an empty key turns the check off).
    void setAnonKey(const QString &key) { anonKey_ = key; }

    // A client of this service that trusts its CA (and only adds it to the system's).
    kavoro::ZelvanoClient client(kavoro::Clock &clock = kavoro::Clock::system(),
                                 kavoro::ZelvanoHttpSession::Limits limits = {}) const;

    // ---- users and tokens
    void addUser(const QString &email, const QString &password, const QString &userId, bool answerEmail = true);
    // A pairing approved in the dashboard: its token hash signs in as that user once.
    void addMagicLink(const QString &tokenHash, const QString &userId);
    // Lifetime in seconds of the tokens handed out from now on.
    void setExpiresIn(int seconds) { expiresIn_ = seconds; }
    // A session as the service would hand it out (valid tokens) with the given expiry.
    kavoro::ZelvanoSession issueSession(const QString &userId, const QDateTime &expiresAt);
    // The access token is then answered with 401 (as an expired JWT is).
    void expireAccessToken(const QString &accessToken);
    void expireAllAccessTokens();
    // Renewals with any refresh token handed out so far are refused.
    void revokeRefreshTokens();
    bool isValidAccessToken(const QString &token) const;

    // ---- data
    void seedRows(const QString &table, const QJsonArray &rows);
    QJsonArray rows(const QString &table) const { return tables_.value(table); }
    // POST /functions/v1/<name>, only with a valid access token (except "softphone-kopplung",
    // which takes the public key).
    void setFunction(const QString &name, Handler handler);
    // POST /rest/v1/rpc/<name>, only with a valid access token.
    void setRpc(const QString &name, Handler handler);
    // Any method and exact path, before every built-in endpoint and without token checks
    // (FakeRequest::userId names the user when a valid access token came with it).
    void setRoute(const QByteArray &method, const QString &path, Handler handler);

    // ---- realtime websocket on the same port
    void enableWebSocket(const QString &path = QStringLiteral("/realtime/v1/websocket"));
    std::unique_ptr<QWebSocket> nextWebSocket();
    // The request line and headers of the last websocket upgrade.
    FakeRequest lastUpgradeRequest() const { return lastUpgrade_; }

    // ---- controls; each applies to the next request(s) whose path begins with `pathPrefix`
    void failNext(const QString &pathPrefix, int status, const QByteArray &body = QByteArray(), int times = 1);
    void delayNext(const QString &pathPrefix, int milliseconds);
    // Never answered until releaseStalled() (which answers 503) or the service ends.
    void stallNext(const QString &pathPrefix);
    void releaseStalled();
    int stalledCount() const { return int(stalled_.size()); }

    // ---- inspection
    int requestCount(const QString &pathPrefix = QString()) const;
    QList<FakeRequest> requests(const QString &pathPrefix = QString()) const;
    FakeRequest lastRequest(const QString &pathPrefix = QString()) const;
    void clearRequests() { requests_.clear(); }

signals:
    void requestReceived(const QString &path);
    void webSocketConnected();

private:
    class Server;
    friend class Server;
    struct Override {
        QString pathPrefix;
        int status = 0;
        QByteArray body;
        int times = 1;
        int delayMs = 0;
        bool stall = false;
    };
    struct Tokens {
        QString access;
        QString refresh;
    };
    struct User {
        QString email;
        QString password;
        QString id;
        bool answerEmail = true;
    };

    bool handle(const QHttpServerRequest &request, QTcpSocket *socket);
    FakeResponse route(FakeRequest &request);
    FakeResponse authEndpoint(const FakeRequest &request);
    FakeResponse tableRead(const FakeRequest &request, const QString &table) const;
    FakeResponse tokenAnswer(const QString &userId);
    Tokens issueTokens(const QString &userId);
    std::optional<Override> takeOverride(const QString &path);
    static void write(QHttpServerResponder &responder, const FakeResponse &response);

    // One CA for every fake of the process: making keys costs a noticeable part of a second.
    std::shared_ptr<TestCa> ca_;
    std::unique_ptr<Server> server_;
    quint16 port_ = 0;
    QString anonKey_ = QStringLiteral("kavoro-test-anon-key");
    int expiresIn_ = 3600;
    QList<User> users_;
    QHash<QString, QString> magicLinks_;
    QHash<QString, QString> accessTokens_;
    QHash<QString, QString> refreshTokens_;
    QMap<QString, QJsonArray> tables_;
    QHash<QString, Handler> functions_;
    QHash<QString, Handler> rpcs_;
    QHash<QString, Handler> routes_;
    std::optional<QString> webSocketPath_;
    FakeRequest lastUpgrade_;
    QList<Override> overrides_;
    QList<FakeRequest> requests_;
    struct Held {
        std::unique_ptr<QHttpServerResponder> responder;
        // The connection goes away when the client gives up; nothing may be written then.
        QPointer<QTcpSocket> socket;
    };
    std::vector<Held> stalled_;
    int tokenCounter_ = 0;
};

} // namespace testsupport
