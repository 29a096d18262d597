#pragma once

// The realtime change feed: one websocket to the service's realtime endpoint, one Phoenix
// channel on it that follows the row changes of one table (optionally narrowed by a row
// filter), and every insert, update and delete handed to the owner. It keeps the connection
// alive with heartbeats and after any loss reconnects by itself, waiting 1 s and doubling the
// wait up to 30 s until a join is confirmed again.
//
// Every join takes its access token from the session source at that moment, renewed when it
// is about to end (or after the service refused the very token the source still offers, for a
// reason that names the token), so an app that sat idle past the token's lifetime does not
// rejoin with a dead token forever. A refusal for any other reason is retried with the same
// token: a service that keeps refusing must not rotate the session before every attempt.

#include "platform/clock.h"
#include "platform/log_sink.h"
#include "service/zelvano_session_source.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace kavoro {

struct RealtimeChange {
    enum class Kind { Insert, Update, Delete };

    Kind kind = Kind::Insert;
    // The table named in the message.
    QString table;
    // The row image carried by the message; empty when it carries none (a delete).
    QJsonObject record;

    // "INSERT", "UPDATE", "DELETE".
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    bool operator==(const RealtimeChange &other) const = default;
};

class ZelvanoRealtime : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Subscribed };

    struct Subscription {
        QString schema;
        QString table;
        // A row filter in the service's syntax ("user_id=eq.<id>").
        std::optional<QString> filter;
    };

    static constexpr std::chrono::seconds heartbeatInterval{25};
    static constexpr std::chrono::seconds maxReconnectDelay{30};
    // Handshake limit: QWebSocket would otherwise wait for a silent peer indefinitely.
    static constexpr std::chrono::seconds connectTimeout{15};

    // Nothing is opened yet. Timers run on the source's client clock and the TLS trust is
    // the client's (verification stays on). `sessions` must outlive the feed.
    ZelvanoRealtime(QUrl url, const QString &channelName, ZelvanoSessionSource &sessions, QObject *parent = nullptr);
    ~ZelvanoRealtime() override;

    // Records what to follow and with which token; opens or reopens the connection when the
    // table or filter changed or the feed is disconnected. A new token on a joined channel
    // goes out as a token update without rejoining.
    void subscribe(const QString &schema, const QString &table, const std::optional<QString> &filter,
                   const QString &accessToken);
    // Forgets the subscription and closes without reconnecting; the token stays.
    void unsubscribe();

    State state() const { return state_; }
    const QUrl &url() const { return url_; }
    const QString &topic() const { return topic_; }
    const std::optional<Subscription> &subscription() const { return subscription_; }

    // Set by the owner; called on the main thread. None of them may destroy the feed.
    std::function<void(const RealtimeChange &)> onChange;
    std::function<void()> onSubscribed;
    LogSink log = [](const QString &) {};

private:
    void connectFeed();
    void openSocket();
    void close(bool reconnect);
    void sendJoin();
    void send(const QString &topic, const QString &event, const QJsonObject &payload,
              const std::optional<QString> &ref = std::nullopt);
    QString nextRef();
    void heartbeat();
    void socketConnected(QWebSocket *socket);
    void socketFailed(QWebSocket *socket);
    void handleSendError(QWebSocket *socket, const QString &description);
    void handleMessage(const QString &text);
    void handleReply(const QJsonObject &message, const QJsonObject &payload, const std::optional<QString> &topic);
    void writeLog(const QString &line) const;

    struct DeleteLater {
        void operator()(QObject *object) const;
    };

    QUrl url_;
    QString topic_;
    ZelvanoSessionSource &sessions_;
    Clock &clock_;
    // Its trust is taken when a socket opens: making a TLS configuration earlier would load the
    // TLS backend while the window is being built.
    std::shared_ptr<ZelvanoHttpSession> httpSession_;

    State state_ = State::Disconnected;
    std::optional<Subscription> subscription_;
    std::optional<QString> accessToken_;
    std::unique_ptr<QWebSocket, DeleteLater> socket_;
    TaskHandle heartbeatTask_;
    TaskHandle reconnectTask_;
    TaskHandle connectLimitTask_;
    qint64 ref_ = 0;
    std::optional<QString> joinRef_;
    std::chrono::seconds reconnectDelay_{1};

    // Counts connection attempts, so that a session answer for an attempt that was closed or
    // replaced meanwhile is recognised and dropped.
    quint64 attempt_ = 0;
    // The token of the last join the service refused or closed for a reason that names the
    // token: when the source still offers exactly this token, it is renewed before the next join.
    std::optional<QString> refusedToken_;
    // The token sent with the current join.
    QString joinToken_;
    // The oldest heartbeat still without a reply: its reference and when it went out.
    std::optional<qint64> unansweredHeartbeatRef_;
    qint64 unansweredHeartbeatSince_ = 0;
};

} // namespace kavoro
