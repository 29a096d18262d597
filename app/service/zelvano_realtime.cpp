#include "service/zelvano_realtime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QStringDecoder>
#include <QWebSocket>

#include <algorithm>

namespace kavoro {

namespace {

const QString phoenixTopic = QStringLiteral("phoenix");

// Whether the service's reason for a refusal is the token itself ("Invalid token",
// "InvalidJWTToken: Token has expired ..."). Only then is a renewed token any help; any other
// refusal is retried with the same token, or a refusing service would rotate the session
// before every attempt.
bool namesTheToken(const QString &reason)
{
    return reason.contains(QLatin1String("token"), Qt::CaseInsensitive) ||
           reason.contains(QLatin1String("jwt"), Qt::CaseInsensitive);
}

// The reason a join reply gives: "response": {"reason": ...}, or "response" as text.
QString replyReason(const QJsonObject &payload)
{
    const QJsonValue response = payload.value("response");
    if (response.isString()) return response.toString();
    const QJsonValue reason = response.toObject().value("reason");
    return reason.isString() ? reason.toString() : QString();
}

} // namespace

QString RealtimeChange::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Insert: return QStringLiteral("INSERT");
    case Kind::Update: return QStringLiteral("UPDATE");
    case Kind::Delete: break;
    }
    return QStringLiteral("DELETE");
}

std::optional<RealtimeChange::Kind> RealtimeChange::kindFromRawValue(const QString &raw)
{
    for (Kind kind : {Kind::Insert, Kind::Update, Kind::Delete})
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

void ZelvanoRealtime::DeleteLater::operator()(QObject *object) const
{
    // The socket may be the sender of the signal being handled right now.
    if (object) object->deleteLater();
}

ZelvanoRealtime::ZelvanoRealtime(QUrl url, const QString &channelName, ZelvanoSessionSource &sessions, QObject *parent)
    : QObject(parent), url_(std::move(url)), topic_(QStringLiteral("realtime:") + channelName), sessions_(sessions),
      clock_(sessions.client().clock()), httpSession_(sessions.client().session())
{
}

ZelvanoRealtime::~ZelvanoRealtime()
{
    reconnectTask_.reset();
    close(false);
}

void ZelvanoRealtime::writeLog(const QString &line) const
{
    if (log) log(line);
}

// ---- owner's operations

void ZelvanoRealtime::subscribe(const QString &schema, const QString &table, const std::optional<QString> &filter,
                                const QString &accessToken)
{
    // The schema takes no part: the same table and filter keep the channel.
    const bool same = subscription_ && subscription_->table == table && subscription_->filter == filter;
    subscription_ = Subscription{schema, table, filter};
    if (!accessToken_ || *accessToken_ != accessToken) {
        accessToken_ = accessToken;
        if (state_ == State::Subscribed) {
            joinToken_ = accessToken;
            send(topic_, QStringLiteral("access_token"), QJsonObject{{"access_token", accessToken}});
        }
    }
    if (same && state_ != State::Disconnected) return;
    connectFeed();
}

void ZelvanoRealtime::unsubscribe()
{
    subscription_.reset();
    reconnectTask_.reset();
    close(false);
}

// ---- connection

void ZelvanoRealtime::connectFeed()
{
    reconnectTask_.reset();
    close(false);
    if (!subscription_ || !accessToken_) return;
    state_ = State::Connecting;

    // The join needs a token that is valid now, not the one stored when the owner last
    // subscribed: an idle app's stored token may have ended long ago.
    const quint64 attempt = ++attempt_;
    QPointer<ZelvanoRealtime> self(this);
    auto stale = [self, attempt] {
        return !self || self->attempt_ != attempt || self->state_ != State::Connecting || self->socket_;
    };
    auto use = [self, stale](const ZelvanoResult<ZelvanoSession> &result) {
        if (stale()) return;
        if (!result.ok()) {
            self->writeLog(QStringLiteral("Realtime: keine gueltige Anmeldung (") + result.failure().description() +
                           QLatin1Char(')'));
            self->close(true);
            return;
        }
        self->accessToken_ = result.value().accessToken;
        self->openSocket();
    };
    sessions_.validSession(this, [self, stale, use](ZelvanoResult<ZelvanoSession> result) {
        if (stale()) return;
        // The service refused exactly this token before: renew it rather than be refused again.
        if (result.ok() && self->refusedToken_ && result.value().accessToken == *self->refusedToken_) {
            self->sessions_.refreshSession(result.value(), self, use);
            return;
        }
        use(result);
    });
}

void ZelvanoRealtime::openSocket()
{
    socket_ = std::unique_ptr<QWebSocket, DeleteLater>(
        std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest).release());
    QWebSocket *socket = socket_.get();
    socket->setSslConfiguration(httpSession_->sslConfiguration());
    // Every handler names its socket: events of a socket that was replaced or closed meanwhile
    // change nothing.
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] { socketConnected(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { socketFailed(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) { socketFailed(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == socket_.get()) handleMessage(text);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &data) {
        if (socket != socket_.get()) return;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(data);
        // Data that is no text is dropped without a word, like any other unusable message.
        if (decoder.hasError()) return;
        handleMessage(text);
    });

    connectLimitTask_ = clock_.schedule(connectTimeout, [this, socket] {
        if (socket == socket_.get() && socket->state() != QAbstractSocket::ConnectedState) socketFailed(socket);
    });
    heartbeatTask_ = clock_.schedule(heartbeatInterval, [this] { heartbeat(); });
    socket->open(url_);
}

void ZelvanoRealtime::socketConnected(QWebSocket *socket)
{
    if (socket != socket_.get()) return;
    connectLimitTask_.reset();
    // QWebSocket drops frames written before this point, so the join goes out only now.
    sendJoin();
}

void ZelvanoRealtime::socketFailed(QWebSocket *socket)
{
    if (socket != socket_.get()) return;
    close(true);
}

void ZelvanoRealtime::close(bool reconnect)
{
    heartbeatTask_.reset();
    connectLimitTask_.reset();
    unansweredHeartbeatRef_.reset();
    // A session answer still on its way belongs to the attempt that ends here.
    ++attempt_;
    if (socket_) {
        QObject::disconnect(socket_.get(), nullptr, this, nullptr);
        socket_->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket_.reset();
    }
    joinRef_.reset();
    const State previous = state_;
    state_ = State::Disconnected;
    if (!reconnect || !subscription_) return;

    if (previous != State::Disconnected)
        writeLog(QStringLiteral("Realtime: Verbindung verloren, neuer Versuch in %1 s").arg(reconnectDelay_.count()));
    const std::chrono::seconds wait = reconnectDelay_;
    reconnectDelay_ = std::min<std::chrono::seconds>(wait * 2, maxReconnectDelay);
    // Replacing the handle cancels any reconnection still pending, so one loss never leads to
    // two connection attempts.
    reconnectTask_ = clock_.schedule(wait, [this] { connectFeed(); });
}

// ---- sending

QString ZelvanoRealtime::nextRef()
{
    ++ref_;
    return QString::number(ref_);
}

void ZelvanoRealtime::sendJoin()
{
    if (!subscription_ || !accessToken_) return;
    QJsonObject change{{"event", "*"}, {"schema", subscription_->schema}, {"table", subscription_->table}};
    if (subscription_->filter) change.insert("filter", *subscription_->filter);
    const QJsonObject config{{"broadcast", QJsonObject{{"self", false}}},
                             {"presence", QJsonObject{{"key", ""}}},
                             {"postgres_changes", QJsonArray{change}}};
    const QJsonObject payload{{"config", config}, {"access_token", *accessToken_}};
    joinRef_ = nextRef();
    joinToken_ = *accessToken_;
    send(topic_, QStringLiteral("phx_join"), payload, joinRef_);
}

void ZelvanoRealtime::send(const QString &topic, const QString &event, const QJsonObject &payload,
                           const std::optional<QString> &ref)
{
    if (!socket_) return;
    QJsonObject frame{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref ? *ref : nextRef()}};
    if (joinRef_) frame.insert("join_ref", *joinRef_);
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    const qint64 size = text.toUtf8().size();
    if (socket_->sendTextMessage(text) >= size) return;
    QString description = socket_->errorString();
    if (socket_->state() != QAbstractSocket::ConnectedState || description.isEmpty())
        description = QStringLiteral("nicht verbunden");
    // Handled from the event loop, like a send completion, and only while that socket is
    // still the current one.
    QPointer<QWebSocket> socket(socket_.get());
    QMetaObject::invokeMethod(
        this, [this, socket, description] { handleSendError(socket.data(), description); }, Qt::QueuedConnection);
}

void ZelvanoRealtime::handleSendError(QWebSocket *socket, const QString &description)
{
    if (!socket || socket != socket_.get()) return;
    writeLog(QStringLiteral("Realtime: Senden fehlgeschlagen (") + description + QLatin1Char(')'));
    close(true);
}

void ZelvanoRealtime::heartbeat()
{
    if (!socket_) return;
    // A half-open connection delivers nothing and reports no error: a heartbeat left without a
    // reply for two intervals counts as a lost connection.
    if (unansweredHeartbeatRef_ &&
        clock_.monotonicMs() - unansweredHeartbeatSince_ >= 2 * std::chrono::milliseconds(heartbeatInterval).count()) {
        writeLog(QStringLiteral("Realtime: keine Antwort auf Heartbeat"));
        close(true);
        return;
    }
    const QString ref = nextRef();
    if (!unansweredHeartbeatRef_) {
        unansweredHeartbeatRef_ = ref_;
        unansweredHeartbeatSince_ = clock_.monotonicMs();
    }
    send(phoenixTopic, QStringLiteral("heartbeat"), QJsonObject(), ref);
    if (socket_) heartbeatTask_ = clock_.schedule(heartbeatInterval, [this] { heartbeat(); });
}

// ---- receiving

void ZelvanoRealtime::handleMessage(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Messages the feed cannot use are dropped silently: a service that sends them often
    // would otherwise flood the activity log.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return;
    const QJsonObject message = document.object();
    const QJsonValue eventValue = message.value("event");
    if (!eventValue.isString()) return;
    const QString event = eventValue.toString();
    const QJsonObject payload = message.value("payload").toObject();
    std::optional<QString> topic;
    if (message.value("topic").isString()) topic = message.value("topic").toString();

    if (event == QLatin1String("phx_reply")) {
        handleReply(message, payload, topic);
        return;
    }
    if (event == QLatin1String("system")) {
        if (payload.value("status") != QJsonValue(QStringLiteral("error"))) return;
        QString reason = QStringLiteral("unbekannt");
        const QString message = payload.value("message").isString() ? payload.value("message").toString() : QString();
        if (payload.value("message").isString()) {
            // The service may quote what it got; a token never reaches the log, not even cut.
            reason = message;
            for (const QString &token : {joinToken_, accessToken_.value_or(QString())})
                if (!token.isEmpty()) reason.replace(token, QStringLiteral("***"));
            reason = reason.left(120);
        }
        writeLog(QStringLiteral("Realtime: Fehler (") + reason + QLatin1Char(')'));
        if (!joinToken_.isEmpty() && namesTheToken(message)) refusedToken_ = joinToken_;
        close(true);
        return;
    }
    if (event == QLatin1String("postgres_changes")) {
        const QJsonObject data = payload.value("data").toObject();
        const std::optional<RealtimeChange::Kind> kind =
            data.value("type").isString() ? RealtimeChange::kindFromRawValue(data.value("type").toString())
                                          : std::nullopt;
        if (!payload.value("data").isObject() || !kind || !data.value("table").isString()) return;
        const RealtimeChange change{*kind, data.value("table").toString(), data.value("record").toObject()};
        if (onChange) onChange(change);
        return;
    }
    if (event == QLatin1String("phx_error") || event == QLatin1String("phx_close")) {
        if (topic == topic_) close(true);
        return;
    }
    // Presence, broadcasts and anything newer: not followed by this feed.
}

void ZelvanoRealtime::handleReply(const QJsonObject &message, const QJsonObject &payload,
                                  const std::optional<QString> &topic)
{
    const QJsonValue refValue = message.value("ref");
    if (topic == phoenixTopic) {
        // A heartbeat reply: the connection is alive up to that heartbeat.
        bool isNumber = false;
        const qint64 ref = refValue.toString().toLongLong(&isNumber);
        if (isNumber && unansweredHeartbeatRef_ && ref >= *unansweredHeartbeatRef_) unansweredHeartbeatRef_.reset();
        return;
    }
    if (topic != topic_) return;
    // Replies to an earlier join (or to a token update) are not about the current join.
    if (!refValue.isString() || !joinRef_ || refValue.toString() != *joinRef_) return;
    if (payload.value("status") == QJsonValue(QStringLiteral("ok"))) {
        reconnectDelay_ = std::chrono::seconds(1);
        refusedToken_.reset();
        state_ = State::Subscribed;
        writeLog(QStringLiteral("Realtime: Waehlauftraege abonniert"));
        if (onSubscribed) onSubscribed();
        return;
    }
    writeLog(QStringLiteral("Realtime: Beitritt abgelehnt"));
    if (namesTheToken(replyReason(payload))) refusedToken_ = joinToken_;
    close(true);
}

} // namespace kavoro
