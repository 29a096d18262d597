/*
 * Plays the server side of a Phoenix-style channel protocol for tests. FakeService announces a
 * pending socket, takeConnections() wraps it in a Connection, and received() handles each text
 * message from then on. Joins add entries to the connection's channel list, and the row methods
 * write to the service's table and then pass through broadcast(), which picks channels from those
 * lists. Token validity is asked of the service rather than stored here, so tokens must be issued
 * there before a join can succeed. Handlers may lose their connection while a signal or send runs,
 * so pointers are looked up again by socket.
 */
#include "fake_realtime.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace testsupport {

namespace {

// Filters carry their value as text, so JSON values are compared in text form: the number 42
// becomes "42" and true becomes "true". Both then match "eq.42" and "eq.true".
QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}

} // namespace

// The service is held by reference and must outlive this object, since joins, token checks and row
// changes all go through it.
FakeRealtime::FakeRealtime(FakeService &service, QObject *parent) : QObject(parent), service_(service)
{
    service_.enableWebSocket();
    connect(&service_, &FakeService::webSocketConnected, this, &FakeRealtime::takeConnections);
}

FakeRealtime::~FakeRealtime()
{
    // The handlers are disconnected before abort(), because the disconnected handler erases from
    // connections_ and would change the vector this loop is walking.
    for (auto &connection : connections_) {
        if (!connection->socket) continue;
        disconnect(connection->socket.get(), nullptr, this, nullptr);
        connection->socket->abort();
    }
}

void FakeRealtime::takeConnections()
{
    // One signal may stand for several waiting sockets, so the queue is drained until
    // nextWebSocket() returns null.
    while (std::unique_ptr<QWebSocket> socket = service_.nextWebSocket()) {
        // Counted before the key check, so acceptedConnections() includes sockets that are refused
        // below.
        ++accepted_;
        lastApiKey_ = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("apikey"));
        auto connection = std::make_unique<Connection>();
        // The raw pointer is taken before ownership moves into the Connection. The handlers below
        // use it as the lookup key.
        QWebSocket *ws = socket.get();
        connection->socket = std::move(socket);
        connections_.push_back(std::move(connection));
        // The lambda captures the socket, not the Connection, and resolves it for each message. If
        // the entry has been erased meanwhile, the message is dropped.
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString &text) {
            if (Connection *c = find(ws)) received(c, text);
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            // The socket is the sender of the signal being handled, so it can't be deleted here.
            // Ownership is released and deleteLater() destroys it once control is back in the
            // event loop; erasing the entry first would delete it at once.
            auto it = std::find_if(connections_.begin(), connections_.end(),
                                   [ws](const auto &c) { return c->socket.get() == ws; });
            if (it == connections_.end()) return;
            (*it)->socket.release()->deleteLater();
            connections_.erase(it);
            // Also emitted for a socket refused over its key, although connectionOpened was not
            // emitted for that one.
            emit connectionClosed();
        });
        // The service refuses a socket without the public key by closing it.
        if (!service_.anonKey().isEmpty() && lastApiKey_ != service_.anonKey()) {
            // The refused socket stays in connections_ until its disconnected signal arrives, and
            // the handler above then removes it.
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("invalid apikey"));
            continue;
        }
        emit connectionOpened();
    }
}

// Null means the connection has ended. Callers use this to find out whether a Connection pointer
// survived code that may have erased it.
FakeRealtime::Connection *FakeRealtime::find(QWebSocket *socket)
{
    for (auto &connection : connections_)
        if (connection->socket.get() == socket) return connection.get();
    return nullptr;
}

void FakeRealtime::received(Connection *connection, const QString &text)
{
    QWebSocket *socket = connection->socket.get();
    // Text that is not a JSON object parses to an empty object. It is still recorded and
    // announced, then ends in the "unmatched topic" reply.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    // Recorded before the signal, so a receiver that calls frames() already sees this frame, and
    // before the stalled check, so stalled connections keep recording.
    frames_.append(frame);
    emit frameReceived(frame);
    // A receiver of the signal may have dropped or stalled the connection.
    connection = find(socket);
    if (!connection || connection->stalled) return;

    // The service checks tokens as frames come in, so a channel whose token ended is closed
    // at the latest with the next heartbeat.
    closeChannelsWithInvalidTokens();
    // Closing channels sends frames, and the connection may have gone away during that, so the
    // pointer is looked up once more.
    connection = find(socket);
    if (!connection) return;

    const QString event = frame.value("event").toString();
    const QString topic = frame.value("topic").toString();
    if (topic == QLatin1String("phoenix") && event == QLatin1String("heartbeat")) {
        // Heartbeats belong to no joined channel, so they are answered before the topic lookup,
        // which would reject "phoenix".
        reply(*connection, frame, QJsonObject{{"status", "ok"}, {"response", QJsonObject()}});
        return;
    }
    // A join must be handled before the lookup as well, because its topic is not in the list yet.
    if (event == QLatin1String("phx_join")) {
        join(*connection, frame);
        return;
    }
    auto channel = std::find_if(connection->channels.begin(), connection->channels.end(),
                                [&](const Channel &c) { return c.topic == topic; });
    if (channel == connection->channels.end()) {
        reply(*connection, frame,
              QJsonObject{{"status", "error"}, {"response", QJsonObject{{"reason", "unmatched topic"}}}});
        return;
    }
    if (event == QLatin1String("access_token")) {
        const QString token = frame.value("payload").toObject().value("access_token").toString();
        // A bad replacement token closes the channel even though the old token was still valid. A
        // good one is stored without a reply.
        if (!service_.isValidAccessToken(token)) {
            closeChannel(*connection, *channel, QStringLiteral("Invalid token"));
            return;
        }
        channel->accessToken = token;
        return;
    }
    if (event == QLatin1String("phx_leave")) {
        // Copied because erase() invalidates the iterator, while the topic and join reference are
        // still needed for the closing frame.
        const Channel left = *channel;
        connection->channels.erase(channel);
        reply(*connection, frame, QJsonObject{{"status", "ok"}, {"response", QJsonObject()}});
        send(*connection, QJsonObject{{"topic", left.topic},
                                      {"event", "phx_close"},
                                      {"payload", QJsonObject()},
                                      {"ref", left.joinRef},
                                      {"join_ref", left.joinRef}});
        return;
    }
}

// The checks run from cheap switches to payload details, and the channel list is touched only
// after all have passed. A refused rejoin therefore leaves an earlier channel on the same topic in
// place.
void FakeRealtime::join(Connection &connection, const QJsonObject &frame)
{
    const QString topic = frame.value("topic").toString();
    const QJsonObject payload = frame.value("payload").toObject();
    const QString token = payload.value("access_token").toString();
    const auto refuse = [&](const QString &reason) {
        reply(connection, frame, QJsonObject{{"status", "error"}, {"response", QJsonObject{{"reason", reason}}}});
    };
    // Tested before the refusal counter, so joins left unanswered don't use up refusals set with
    // refuseJoins().
    if (!answerJoins_) return;
    if (refuseJoins_ > 0) {
        --refuseJoins_;
        return refuse(refuseReason_);
    }
    if (!topic.startsWith(QLatin1String("realtime:"))) return refuse(QStringLiteral("invalid topic"));
    if (!service_.isValidAccessToken(token)) return refuse(QStringLiteral("Invalid token"));
    const QJsonArray changes = payload.value("config").toObject().value("postgres_changes").toArray();
    if (changes.size() != 1) return refuse(QStringLiteral("exactly one postgres_changes entry expected"));
    const QJsonObject change = changes.first().toObject();
    Channel channel;
    channel.topic = topic;
    channel.joinRef = frame.value("join_ref").toString();
    channel.accessToken = token;
    channel.schema = change.value("schema").toString();
    channel.table = change.value("table").toString();
    if (change.contains("filter")) {
        channel.filter = change.value("filter").toString();
        // Takes everything after the first "=", so a value may contain further ones: "name=eq.a=b"
        // gives "eq.a=b" here. The "eq." check matters because matches() later cuts three
        // characters off without looking.
        const QString value = channel.filter->section(QLatin1Char('='), 1);
        if (!channel.filter->contains(QLatin1Char('=')) || !value.startsWith(QLatin1String("eq.")))
            return refuse(QStringLiteral("invalid filter"));
    }
    if (change.value("event").toString() != QLatin1String("*") || channel.schema.isEmpty() || channel.table.isEmpty())
        return refuse(QStringLiteral("invalid postgres_changes"));

    // A second join on a topic replaces the first, which keeps topics unique within a connection
    // and a row change from reaching the same topic twice.
    connection.channels.removeIf([&](const Channel &c) { return c.topic == topic; });
    connection.channels.append(channel);
    // The id is the list size after the append: the first channel gets 1, the second 2.
    QJsonObject subscribed{{"id", qint64(connection.channels.size())},
                           {"event", "*"},
                           {"schema", channel.schema},
                           {"table", channel.table}};
    if (channel.filter) subscribed.insert("filter", *channel.filter);
    reply(connection, frame,
          QJsonObject{{"status", "ok"}, {"response", QJsonObject{{"postgres_changes", QJsonArray{subscribed}}}}});
    // The service confirms the database side separately, with status "ok".
    send(connection, QJsonObject{{"topic", topic},
                                 {"event", "system"},
                                 {"payload", QJsonObject{{"channel", topic.mid(9)},
                                                         {"extension", "postgres_changes"},
                                                         {"message", "Subscribed to PostgreSQL"},
                                                         {"status", "ok"}}},
                                 {"ref", QJsonValue::Null}});
    emit channelJoined(topic);
}

// Topic and "ref" are echoed so the client can pair the answer with its request. "join_ref" is
// echoed only if the frame had one, as heartbeats may not.
void FakeRealtime::reply(Connection &connection, const QJsonObject &frame, const QJsonObject &payload)
{
    QJsonObject answer{
        {"topic", frame.value("topic")}, {"event", "phx_reply"}, {"payload", payload}, {"ref", frame.value("ref")}};
    if (frame.contains("join_ref")) answer.insert("join_ref", frame.value("join_ref"));
    send(connection, answer);
}

void FakeRealtime::send(Connection &connection, const QJsonObject &frame)
{
    // Protocol frames pass through here, so this one check silences replies, closings and row
    // changes on a stalled connection.
    if (connection.stalled || !connection.socket) return;
    connection.socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeRealtime::closeChannel(Connection &connection, const Channel &channel, const QString &reason)
{
    // The argument may refer to an element of the list that is about to shrink, as it does when
    // received() calls this. The copy keeps topic and join reference valid for both frames.
    const Channel closed = channel;
    connection.channels.removeIf([&](const Channel &c) { return c.topic == closed.topic; });
    send(connection, QJsonObject{{"topic", closed.topic},
                                 {"event", "system"},
                                 {"payload", QJsonObject{{"channel", closed.topic.mid(9)},
                                                         {"extension", "system"},
                                                         {"message", reason},
                                                         {"status", "error"}}},
                                 {"ref", QJsonValue::Null}});
    send(connection, QJsonObject{{"topic", closed.topic},
                                 {"event", "phx_close"},
                                 {"payload", QJsonObject()},
                                 {"ref", closed.joinRef},
                                 {"join_ref", closed.joinRef}});
}

// ---- row changes

bool FakeRealtime::matches(const Channel &channel, const QString &table, const QJsonObject &row)
{
    // The schema is not compared; only table and filter decide.
    if (channel.table != table) return false;
    if (!channel.filter) return true;
    // For "user_id=eq.7" the column is "user_id" and the wanted text "7", after mid(3) has dropped
    // "eq.". A row without the column doesn't match.
    const QString column = channel.filter->section(QLatin1Char('='), 0, 0);
    const QString wanted = channel.filter->section(QLatin1Char('='), 1).mid(3);
    return row.contains(column) && textOf(row.value(column)) == wanted;
}

int FakeRealtime::broadcast(const QString &table, const QString &type, const QJsonObject &record,
                            const QJsonObject &oldRecord)
{
    // Inserts and updates are matched on the new row, deletes on the removed one. An update that
    // moves a row from status "open" to "closed" is thus not delivered to a channel filtering on
    // "status=eq.open".
    const QJsonObject row = record.isEmpty() ? oldRecord : record;
    int delivered = 0;
    // Raised once per change, even when no channel matches, so all channels receiving the same
    // change see the same number.
    ++changeId_;
    for (auto &connection : connections_) {
        for (const Channel &channel : std::as_const(connection->channels)) {
            if (!matches(channel, table, row)) continue;
            QJsonObject data{{"schema", channel.schema},
                             {"table", table},
                             {"commit_timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                             {"type", type},
                             {"columns", QJsonArray()},
                             {"errors", QJsonValue::Null}};
            // An empty object means "not applicable" and its key is left out: inserts carry no
            // "old_record" and deletes no "record".
            if (!record.isEmpty()) data.insert("record", record);
            if (!oldRecord.isEmpty()) data.insert("old_record", oldRecord);
            send(*connection, QJsonObject{{"topic", channel.topic},
                                          {"event", "postgres_changes"},
                                          {"payload", QJsonObject{{"data", data}, {"ids", QJsonArray{changeId_}}}},
                                          {"ref", QJsonValue::Null}});
            // send() drops frames for stalled connections silently, so they must be left out of
            // the count here.
            if (!connection->stalled) ++delivered;
        }
    }
    return delivered;
}

int FakeRealtime::insertRow(const QString &table, const QJsonObject &row)
{
    QJsonArray rows = service_.rows(table);
    rows.append(row);
    // The table is written before the broadcast, so a client that reads back on receiving the
    // message finds the new row. The update and delete methods keep the same order.
    service_.seedRows(table, rows);
    return broadcast(table, QStringLiteral("INSERT"), row, QJsonObject());
}

int FakeRealtime::updateRow(const QString &table, const QJsonObject &row)
{
    QJsonArray rows = service_.rows(table);
    // The old record of an update holds just the id, not the previous column values.
    QJsonObject old{{"id", row.value("id")}};
    bool replaced = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toObject().value("id") != row.value("id")) continue;
        rows.replace(i, row);
        replaced = true;
        break;
    }
    // An unknown id is appended, and the change still goes out as "UPDATE".
    if (!replaced) rows.append(row);
    service_.seedRows(table, rows);
    return broadcast(table, QStringLiteral("UPDATE"), row, old);
}

int FakeRealtime::deleteRow(const QString &table, const QJsonValue &id)
{
    QJsonArray rows = service_.rows(table);
    // Stays this way if no row has the id. The delete is still broadcast, and it reaches channels
    // without a filter or with one on that id.
    QJsonObject old{{"id", id}};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toObject().value("id") != id) continue;
        // Filters apply to the row that was there.
        old = rows.at(i).toObject();
        rows.removeAt(i);
        break;
    }
    service_.seedRows(table, rows);
    return broadcast(table, QStringLiteral("DELETE"), QJsonObject(), old);
}

// ---- connection behaviour

void FakeRealtime::refuseJoins(int times, const QString &reason)
{
    // Sets the count rather than adding to it: a later call replaces what is left, and 0 ends the
    // refusals.
    refuseJoins_ = times;
    refuseReason_ = reason;
}

void FakeRealtime::dropConnections()
{
    for (auto &connection : connections_)
        if (connection->socket) connection->socket->abort();
}

void FakeRealtime::closeConnections()
{
    for (auto &connection : connections_)
        if (connection->socket) connection->socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void FakeRealtime::stallConnections()
{
    // The flag lives on the Connection and is not reset, so a client gets frames again only by
    // reconnecting.
    for (auto &connection : connections_) connection->stalled = true;
}

void FakeRealtime::expireAccessToken(const QString &token)
{
    service_.expireAccessToken(token);
    // Run at once, so the test doesn't have to wait for the client's next frame to see the
    // channels closed.
    closeChannelsWithInvalidTokens();
}

void FakeRealtime::closeChannelsWithInvalidTokens()
{
    for (auto &connection : connections_) {
        // Iterates over a copy because closeChannel() removes entries from the connection's own
        // list.
        const QList<Channel> channels = connection->channels;
        for (const Channel &channel : channels)
            if (!service_.isValidAccessToken(channel.accessToken))
                closeChannel(*connection, channel, QStringLiteral("Token has expired 0 seconds ago"));
    }
}

void FakeRealtime::sendText(const QString &text)
{
    // Goes to the sockets directly, not through send(), hence its own stalled check. The text is
    // not parsed, so a test can send malformed JSON.
    for (auto &connection : connections_)
        if (connection->socket && !connection->stalled) connection->socket->sendTextMessage(text);
}

void FakeRealtime::sendBinary(const QByteArray &data)
{
    for (auto &connection : connections_)
        if (connection->socket && !connection->stalled) connection->socket->sendBinaryMessage(data);
}

void FakeRealtime::sendFrame(const QJsonObject &frame)
{
    sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// ---- inspection

int FakeRealtime::openConnections() const
{
    // The state is checked because a socket in its closing handshake remains in connections_ until
    // it is disconnected.
    return int(std::count_if(connections_.begin(), connections_.end(), [](const auto &c) {
        return c->socket && c->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

QList<QJsonObject> FakeRealtime::frames(const QString &event) const
{
    if (event.isEmpty()) return frames_;
    QList<QJsonObject> matching;
    for (const QJsonObject &frame : frames_)
        if (frame.value("event").toString() == event) matching.append(frame);
    return matching;
}

QList<FakeRealtime::Channel> FakeRealtime::channels() const
{
    QList<Channel> all;
    for (const auto &connection : connections_) all += connection->channels;
    return all;
}

} // namespace testsupport
