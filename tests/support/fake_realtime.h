#pragma once

// The realtime channel protocol on top of FakeService's websocket port: Phoenix channel
// messages, one JSON object per text frame. It answers "phx_join" (token checked against the
// service's valid access tokens, postgres_changes filters recorded), heartbeats on "phoenix",
// token updates and "phx_leave"; it closes a joined channel ("system" error, then "phx_close")
// once its token is no longer valid, and delivers row changes to every joined channel whose
// table and filter match.
//
// A test (or another feature's test) makes a change reach subscribed clients with
// insertRow / updateRow / deleteRow; the service's table is changed alongside, so that a read
// through FakeService sees the same rows. Filters understood: "column=eq.value".

#include "fake_service.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

class FakeRealtime : public QObject {
    Q_OBJECT
public:
    struct Channel {
        QString topic;
        QString joinRef;
        QString accessToken;
        QString schema;
        QString table;
        std::optional<QString> filter;
    };

    // Enables the websocket endpoint of `service` and takes over every connection made to it.
    explicit FakeRealtime(FakeService &service, QObject *parent = nullptr);
    ~FakeRealtime() override;

    // ---- row changes; each returns how many channels the change was delivered to
    int insertRow(const QString &table, const QJsonObject &row);
    // Replaces the row with the same "id" (or adds it).
    int updateRow(const QString &table, const QJsonObject &row);
    // Removes the row with that "id"; the message carries only "old_record", as the service's does.
    int deleteRow(const QString &table, const QJsonValue &id);

    // ---- connection behaviour
    // While off, joins are recorded but left without a reply (the join stays in flight).
    void setAnswerJoins(bool answer) { answerJoins_ = answer; }
    // The next `times` joins are answered with status "error" and this reason.
    void refuseJoins(int times = 1, const QString &reason = QStringLiteral("Unauthorized"));
    // Every open connection ends without a closing handshake (the TCP connection is aborted).
    void dropConnections();
    // Every open connection ends with a websocket close frame.
    void closeConnections();
    // Half-open: from now on nothing is sent to the open connections, heartbeats included;
    // frames that still arrive are recorded. New connections are not affected.
    void stallConnections();
    // The token is no longer valid at the service; channels joined with it are closed.
    void expireAccessToken(const QString &token);
    // Closes every channel whose token the service no longer accepts.
    void closeChannelsWithInvalidTokens();
    // Raw text or a JSON frame to every open, not stalled connection.
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    void sendFrame(const QJsonObject &frame);

    // ---- inspection
    int openConnections() const;
    int acceptedConnections() const { return accepted_; }
    // Every frame received, in order; with an event name only those of that event.
    QList<QJsonObject> frames(const QString &event = QString()) const;
    QList<Channel> channels() const;
    // The apikey query item of the last websocket upgrade.
    QString lastApiKey() const { return lastApiKey_; }

signals:
    void frameReceived(const QJsonObject &frame);
    void channelJoined(const QString &topic);
    void connectionOpened();
    void connectionClosed();

private:
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        QList<Channel> channels;
        bool stalled = false;
    };

    void takeConnections();
    void received(Connection *connection, const QString &text);
    void join(Connection &connection, const QJsonObject &frame);
    void reply(Connection &connection, const QJsonObject &frame, const QJsonObject &payload);
    void send(Connection &connection, const QJsonObject &frame);
    void closeChannel(Connection &connection, const Channel &channel, const QString &reason);
    int broadcast(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord);
    static bool matches(const Channel &channel, const QString &table, const QJsonObject &row);
    Connection *find(QWebSocket *socket);

    FakeService &service_;
    std::vector<std::unique_ptr<Connection>> connections_;
    QList<QJsonObject> frames_;
    bool answerJoins_ = true;
    int refuseJoins_ = 0;
    QString refuseReason_;
    int accepted_ = 0;
    qint64 changeId_ = 0;
    QString lastApiKey_;
};

} // namespace testsupport
