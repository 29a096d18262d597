// The realtime feed's channel protocol against the fake service over TLS websockets: the join
// with its topic, filter and token, row changes of every kind, token updates, what a second
// subscribe does, and messages that are malformed or meant for another channel.

#include "realtime_fixture.h"

#include <QJsonDocument>
#include <QTest>

using namespace kavoro;
using testsupport::RealtimeFixture;
using testsupport::realtimeTable;
using testsupport::realtimeTopic;
using State = ZelvanoRealtime::State;

// Each test row builds its own RealtimeFixture, which joins the feed under test to a fake service,
// a log and a clock moved by hand. A test calls subscribe, waits until the feed reaches a state or
// the service has seen a frame, lets the service send something, and then compares state, log,
// changes and recorded frames. Checks that nothing happened come after sync() or a heartbeat; made
// sooner they could pass before the message was handled. Reconnection delays run on the fixture's
// clock, so they need no real waiting.
Q_DECLARE_METATYPE(kavoro::RealtimeChange::Kind)

class TestRealtime : public QObject {
    Q_OBJECT

private slots:
    void joinCarriesTopicFilterAndToken_data();
    void joinCarriesTopicFilterAndToken();
    void rowChangesAreDecoded_data();
    void rowChangesAreDecoded();
    void subscribeAgain_data();
    void subscribeAgain();
    void badOrForeignMessagesAreIgnored_data();
    void badOrForeignMessagesAreIgnored();
    void channelClosedByServiceIsRejoined_data();
    void channelClosedByServiceIsRejoined();
    void oldJoinReplyIsDropped();
};

void TestRealtime::joinCarriesTopicFilterAndToken_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("with filter") << QStringLiteral("user_id=eq.user-anna");
    // A null string stands for no filter in this table, since a column cannot easily hold an
    // optional. The test turns it into std::nullopt.
    QTest::newRow("without filter") << QString();
}

void TestRealtime::joinCarriesTopicFilterAndToken()
{
    QFETCH(QString, filter);
    RealtimeFixture f;
    f.feed->subscribe("public", realtimeTable, filter.isNull() ? std::nullopt : std::optional<QString>(filter),
                      f.token());
    // The state changes within the subscribe call itself, before any network event has been
    // handled.
    QCOMPARE(f.feed->state(), State::Connecting);
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.subscribedCalls, 1);
    // The whole log is compared, so an extra line on the normal path fails the test as well.
    QCOMPARE(f.logLines, QStringList{"Realtime: Waehlauftraege abonniert"});
    QCOMPARE(f.realtime.lastApiKey(), f.service.anonKey());
    // The key and the protocol version travel in the query of the upgrade request, so they are
    // known before the first frame. The user's token is not in the query; it goes into the join
    // payload.
    QCOMPARE(f.service.lastUpgradeRequest().rawQuery, QString("apikey=%1&vsn=1.0.0").arg(f.service.anonKey()));

    const QList<QJsonObject> joins = f.realtime.frames("phx_join");
    QCOMPARE(joins.size(), 1);
    // The event "*" asks for inserts, updates and deletes in one entry. Without a filter the
    // member is left out altogether, not sent as null or empty text.
    QJsonObject change{{"event", "*"}, {"schema", "public"}, {"table", realtimeTable}};
    if (!filter.isNull()) change.insert("filter", filter);
    // The complete frame is compared, so an added member fails too. The refs are text, "1" and not
    // 1, and the join uses its own ref as join_ref.
    const QJsonObject expected{
        {"topic", realtimeTopic},
        {"event", "phx_join"},
        {"ref", "1"},
        {"join_ref", "1"},
        {"payload", QJsonObject{{"config", QJsonObject{{"broadcast", QJsonObject{{"self", false}}},
                                                       {"presence", QJsonObject{{"key", ""}}},
                                                       {"postgres_changes", QJsonArray{change}}}},
                                {"access_token", f.token()}}}};
    QCOMPARE(joins.first(), expected);

    const QList<testsupport::FakeRealtime::Channel> channels = f.realtime.channels();
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels.first().table, realtimeTable);
    QCOMPARE(channels.first().accessToken, f.token());
    // The service's own "system" confirmation with status ok changes nothing.
    QVERIFY(f.sync());
    QCOMPARE(f.feed->state(), State::Subscribed);
    QCOMPARE(f.subscribedCalls, 1);
}

void TestRealtime::rowChangesAreDecoded_data()
{
    QTest::addColumn<RealtimeChange::Kind>("kind");
    QTest::addColumn<bool>("asBinaryFrame");
    QTest::newRow("insert") << RealtimeChange::Kind::Insert << false;
    QTest::newRow("update") << RealtimeChange::Kind::Update << false;
    // A delete is reported without the row, so the change carries an empty record and a receiver
    // cannot learn from it which row went.
    QTest::newRow("delete, no row image") << RealtimeChange::Kind::Delete << false;
    QTest::newRow("insert in a data frame") << RealtimeChange::Kind::Insert << true;
}

void TestRealtime::rowChangesAreDecoded()
{
    QFETCH(RealtimeChange::Kind, kind);
    QFETCH(bool, asBinaryFrame);
    RealtimeFixture f;
    const QJsonObject row{{"id", "7d4b6d0e-3f0c-4d7e-9a53-0c1f4a8a1b01"},
                          {"user_id", "user-anna"},
                          {"status", "offen"},
                          {"ziel_nummer", "+49301234567"},
                          {"versuche", 2}};
    // An update or delete needs a row to act on, so it is put in place before the feed joins and
    // is not itself reported as a change.
    if (kind != RealtimeChange::Kind::Insert) f.service.seedRows(realtimeTable, QJsonArray{row});
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));

    QJsonObject expectedRecord = row;
    int delivered = 0;
    // This frame is written by hand and sent as binary data, past the fake's own row handling. No
    // call returns a count here, so delivered is set to 1 to suit the shared check below.
    if (asBinaryFrame) {
        const QJsonObject frame{
            {"topic", realtimeTopic},
            {"event", "postgres_changes"},
            {"payload",
             QJsonObject{{"data", QJsonObject{{"type", "INSERT"}, {"table", realtimeTable}, {"record", row}}}}},
            {"ref", QJsonValue::Null}};
        f.realtime.sendBinary(QJsonDocument(frame).toJson(QJsonDocument::Compact));
        delivered = 1;
    } else if (kind == RealtimeChange::Kind::Insert) {
        delivered = f.realtime.insertRow(realtimeTable, row);
    } else if (kind == RealtimeChange::Kind::Update) {
        // The update passes the full row with one member changed, and the feed must hand on that
        // new row, not just the difference.
        expectedRecord.insert("status", "beansprucht");
        delivered = f.realtime.updateRow(realtimeTable, expectedRecord);
    } else {
        delivered = f.realtime.deleteRow(realtimeTable, row.value("id"));
        expectedRecord = QJsonObject();
    }
    QCOMPARE(delivered, 1);
    // A row of another user does not pass the channel's filter.
    QJsonObject other = row;
    other.insert("id", "0e8f0c3a-0000-4000-8000-000000000002");
    other.insert("user_id", "user-bert");
    // The insert call returned 1 for a matching row and must return 0 here, because user-bert does
    // not match the channel's filter.
    QCOMPARE(f.realtime.insertRow(realtimeTable, other), 0);

    // First wait for the one expected change, then sync and count again. A duplicate or the other
    // user's row arriving late would make the second count 2.
    QTRY_COMPARE_WITH_TIMEOUT(f.changes.size(), 1, 10000);
    // The extra parentheses keep the commas of the braced value from being read as macro
    // arguments.
    QCOMPARE(f.changes.first(), (RealtimeChange{kind, realtimeTable, expectedRecord}));
    QVERIFY(f.sync());
    QCOMPARE(f.changes.size(), 1);
    QCOMPARE(f.feed->state(), State::Subscribed);
}

// WHEN the owner subscribes again (as it does on every session change or resumption)
// THEN only a changed table or filter, or a feed that is down, opens a new connection, and
// only a new token on a joined channel is sent, as a token update.
void TestRealtime::subscribeAgain_data()
{
    // "joined" means the join was confirmed, "connecting" that it was sent but not answered, and
    // "lost" that the connection dropped and a retry is pending.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("newToken");
    QTest::addColumn<bool>("reconnects");
    QTest::addColumn<int>("tokenUpdates");

    const QString anna = QStringLiteral("user_id=eq.user-anna");
    const QString bert = QStringLiteral("user_id=eq.user-bert");
    // clang-format off
    QTest::newRow("same, joined") << "joined" << "public" << anna << false << false << 0;
    QTest::newRow("same, join in flight") << "connecting" << "public" << anna << false << false << 0;
    // A different schema alone leaves the connection as it is and sends nothing, so a caller
    // cannot move a running feed to another schema this way.
    QTest::newRow("other schema, joined") << "joined" << "archiv" << anna << false << false << 0;
    QTest::newRow("new token, joined") << "joined" << "public" << anna << true << false << 1;
    // While the join is unanswered, no token update is sent and the join is not repeated.
    QTest::newRow("new token, join in flight") << "connecting" << "public" << anna << true << false << 0;
    QTest::newRow("other filter, joined") << "joined" << "public" << bert << false << true << 0;
    QTest::newRow("other filter, join in flight") << "connecting" << "public" << bert << false << true << 0;
    // Nothing differs in the arguments here. The new connection comes only from the feed being
    // down.
    QTest::newRow("same, waiting to reconnect") << "lost" << "public" << anna << false << true << 0;
    // clang-format on
}

void TestRealtime::subscribeAgain()
{
    QFETCH(QString, before);
    QFETCH(QString, schema);
    QFETCH(QString, filter);
    QFETCH(bool, newToken);
    QFETCH(bool, reconnects);
    QFETCH(int, tokenUpdates);

    RealtimeFixture f;
    // This must be set before subscribing, or the join could be answered and the row would test a
    // joined channel instead.
    if (before == QLatin1String("connecting")) f.realtime.setAnswerJoins(false);
    f.subscribe();
    // Waiting for the join to arrive makes "connecting" a definite point: the frame has been sent
    // and only the answer is outstanding.
    QTRY_COMPARE_WITH_TIMEOUT(f.realtime.frames("phx_join").size(), 1, 10000);
    if (before == QLatin1String("joined")) QVERIFY(f.waitState(State::Subscribed));
    if (before == QLatin1String("lost")) {
        QVERIFY(f.waitState(State::Subscribed));
        f.realtime.dropConnections();
        // The log line shows that the feed has noticed the loss and planned its retry. Subscribing
        // before that would test a connection the feed still believes to be up.
        QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    }
    const State stateBefore = f.feed->state();
    // Taken just before the second subscribe, so the check further down counts only the
    // connections which that call causes.
    const int connectionsBefore = f.realtime.acceptedConnections();

    QString token = f.token();
    if (newToken) {
        // The session is replaced first and the token read again afterwards, so the variable holds
        // the new token. The old one can still be found in the recorded join.
        f.sessions.session = f.service.issueSession("user-anna", f.clock.now().addSecs(3600));
        token = f.token();
    }
    f.feed->subscribe(schema, realtimeTable, filter, token);

    // The fixture's clock is not moved in this branch, so a second join can only come from the
    // subscribe call and not from the retry timer.
    if (reconnects) {
        // At once, without waiting for the reconnection delay.
        QTRY_COMPARE_WITH_TIMEOUT(f.realtime.frames("phx_join").size(), 2, 10000);
        QCOMPARE(f.realtime.acceptedConnections(), connectionsBefore + 1);
        // The last join must carry the filter just passed; a reconnect that reused the stored one
        // would fail the rows with another filter.
        QCOMPARE(f.realtime.frames("phx_join")
                     .last()
                     .value("payload")
                     .toObject()
                     .value("config")
                     .toObject()
                     .value("postgres_changes")
                     .toArray()
                     .first()
                     .toObject()
                     .value("filter")
                     .toString(),
                 filter);
    } else {
        QCOMPARE(f.feed->state(), stateBefore);
        // Whatever the feed sent meanwhile reaches the service before the next heartbeat.
        QVERIFY(f.heartbeatInterval(false));
        QCOMPARE(f.realtime.acceptedConnections(), connectionsBefore);
        // The recorded join is still the first one, so neither a second connection nor a second
        // join on the same connection took place.
        QCOMPARE(f.realtime.frames("phx_join").size(), 1);
        const QList<QJsonObject> updates = f.realtime.frames("access_token");
        QCOMPARE(updates.size(), tokenUpdates);
        if (tokenUpdates) {
            QCOMPARE(updates.first().value("topic").toString(), realtimeTopic);
            QCOMPARE(updates.first().value("payload").toObject(), (QJsonObject{{"access_token", token}}));
            // The update names the join it belongs to by that join's ref, "1" for the first join
            // of a feed.
            QCOMPARE(updates.first().value("join_ref").toString(), QString("1"));
            // The service now holds the channel with the new token: the old one may end.
            f.realtime.expireAccessToken(
                f.realtime.frames("phx_join").first().value("payload").toObject().value("access_token").toString());
            QVERIFY(f.sync());
            QCOMPARE(f.realtime.channels().size(), 1);
        }
        // Checked a second time, now after the heartbeat and, in the token row, after the old
        // token has expired.
        QCOMPARE(f.feed->state(), stateBefore);
    }
}

// WHEN the service sends something the feed cannot use
// THEN it is dropped without a log line (a service that sends such messages often must not
// flood the activity log), the channel stays joined and later changes still arrive.
void TestRealtime::badOrForeignMessagesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("binary");

    QTest::newRow("not JSON") << QByteArray("{\"event\": \"phx_reply\", ") << false;
    QTest::newRow("JSON list") << QByteArray("[1, 2, 3]") << false;
    QTest::newRow("empty frame") << QByteArray("") << false;
    QTest::newRow("no event") << QByteArray("{\"topic\": \"realtime:softphone-waehlauftraege\", \"payload\": {}}")
                              << false;
    // The event must be text. A number is not converted, so the message has no usable event.
    QTest::newRow("event not text") << QByteArray("{\"event\": 5}") << false;
    QTest::newRow("data frame, not UTF-8") << QByteArray("\xff\xfe\x00{") << true;
    QTest::newRow("change of unknown type")
        << QByteArray(
               "{\"event\": \"postgres_changes\", \"payload\": {\"data\": {\"type\": \"TRUNCATE\", \"table\": \"t\"}}}")
        << false;
    // The change type is matched exactly; "insert" is as unknown as "TRUNCATE" in the row above.
    QTest::newRow("change type in lower case")
        << QByteArray(
               "{\"event\": \"postgres_changes\", \"payload\": {\"data\": {\"type\": \"insert\", \"table\": \"t\"}}}")
        << false;
    QTest::newRow("change without table")
        << QByteArray(
               "{\"event\": \"postgres_changes\", \"payload\": {\"data\": {\"type\": \"INSERT\", \"record\": {}}}}")
        << false;
    QTest::newRow("change, data not an object")
        << QByteArray("{\"event\": \"postgres_changes\", \"payload\": {\"data\": [\"INSERT\"]}}") << false;
    QTest::newRow("change without payload") << QByteArray("{\"event\": \"postgres_changes\"}") << false;
    // Ref and join_ref equal those of the feed's own join, so only the topic tells the two apart.
    // The status is "error" because acting on it would end the channel and be noticed.
    QTest::newRow("join reply on another channel")
        << QByteArray("{\"topic\": \"realtime:andere\", \"event\": \"phx_reply\", \"ref\": \"1\", \"join_ref\": \"1\", "
                      "\"payload\": {\"status\": \"error\"}}")
        << false;
    QTest::newRow("close of another channel")
        << QByteArray("{\"topic\": \"realtime:andere\", \"event\": \"phx_close\", \"payload\": {}}") << false;
    // A channel error without a topic is dropped, whereas a system error ends the channel even
    // when it names no topic or a different one, as the next test shows.
    QTest::newRow("error without topic") << QByteArray("{\"event\": \"phx_error\", \"payload\": {}}") << false;
    // Again ref "1" and an error status, this time on the topic "phoenix". A feed that looked at
    // the ref alone would take it for a refused join.
    QTest::newRow("heartbeat reply") << QByteArray("{\"topic\": \"phoenix\", \"event\": \"phx_reply\", \"ref\": \"1\", "
                                                   "\"payload\": {\"status\": \"error\"}}")
                                     << false;
    // The topic is right, but ref "99" is not that of the join, so an error reply to some other
    // message does not end the channel.
    QTest::newRow("reply to a token update")
        << QByteArray("{\"topic\": \"realtime:softphone-waehlauftraege\", \"event\": \"phx_reply\", \"ref\": \"99\", "
                      "\"payload\": {\"status\": \"error\"}}")
        << false;
    // The ref is the number 1 where the join used the text "1", and the two do not match.
    QTest::newRow("join reply, ref not text")
        << QByteArray("{\"topic\": \"realtime:softphone-waehlauftraege\", \"event\": \"phx_reply\", \"ref\": 1, "
                      "\"payload\": {\"status\": \"error\"}}")
        << false;
    QTest::newRow("system ok") << QByteArray("{\"event\": \"system\", \"payload\": {\"status\": \"ok\"}}") << false;
    QTest::newRow("presence state") << QByteArray("{\"topic\": \"realtime:softphone-waehlauftraege\", "
                                                  "\"event\": \"presence_state\", \"payload\": {}}")
                                    << false;
}

void TestRealtime::badOrForeignMessagesAreIgnored()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, binary);

    RealtimeFixture f;
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    // Drops the line written on subscribing, so that the comparison below sees only what the
    // message caused.
    f.logLines.clear();
    if (binary)
        f.realtime.sendBinary(text);
    else
        f.realtime.sendText(QString::fromUtf8(text));
    // The fake must have delivered the message before the checks, as an untouched log and state
    // would otherwise prove nothing.
    QVERIFY(f.sync());
    QCOMPARE(f.logLines, QStringList());
    QCOMPARE(f.feed->state(), State::Subscribed);
    QVERIFY(f.changes.isEmpty());

    // A matching row still comes through, which shows the channel is alive and not merely reported
    // as subscribed. The connection count of 1 rules out a reconnect in between.
    QCOMPARE(f.realtime.insertRow(realtimeTable, QJsonObject{{"id", "a"}, {"user_id", "user-anna"}}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.changes.size(), 1, 10000);
    QCOMPARE(f.realtime.acceptedConnections(), 1);
}

// WHEN the service ends the channel (an error, a close, a refused join)
// THEN the feed closes the socket and joins again after 1 s; the log never shows a token.
void TestRealtime::channelClosedByServiceIsRejoined_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("logLines");

    // The line for the first retry ends the expected log in each row, whatever caused the closure.
    const QString reconnect = RealtimeFixture::reconnectLine(1);
    // The topic "realtime:x" is not the feed's own, yet the error counts: system messages are not
    // sorted by topic.
    QTest::newRow("system error with reason")
        << QStringLiteral("{\"event\": \"system\", \"topic\": \"realtime:x\", \"payload\": {\"status\": \"error\", "
                          "\"message\": \"Unable to subscribe to changes with given parameters\"}}")
        << QStringList{"Realtime: Fehler (Unable to subscribe to changes with given parameters)", reconnect};
    // The reason is the number 17 and not text, so the log falls back to "unbekannt".
    QTest::newRow("system error without reason")
        << QStringLiteral("{\"event\": \"system\", \"payload\": {\"status\": \"error\", \"message\": 17}}")
        << QStringList{"Realtime: Fehler (unbekannt)", reconnect};
    // The logged reason is cut to 120 characters: "bad token " has 10, "*** " has 4, and 106 of
    // the 200 x remain. The token is masked before the cut. The other way round, the number of x
    // would depend on the token's length, and a token cut in half would no longer be recognised.
    QTest::newRow("system error, long reason quoting the token")
        << QStringLiteral(
               "{\"event\": \"system\", \"payload\": {\"status\": \"error\", \"message\": \"bad token %1 %2\"}}")
        << QStringList{QStringLiteral("Realtime: Fehler (bad token *** ") + QString(106, QLatin1Char('x')) + ")",
                       reconnect};
    QTest::newRow("channel error")
        << QStringLiteral("{\"event\": \"phx_error\", \"topic\": \"realtime:softphone-waehlauftraege\", "
                          "\"payload\": {}}")
        << QStringList{reconnect};
    QTest::newRow("channel closed")
        << QStringLiteral("{\"event\": \"phx_close\", \"topic\": \"realtime:softphone-waehlauftraege\"}")
        << QStringList{reconnect};
    // A null message tells the test to close the websocket instead of sending text.
    QTest::newRow("websocket closed") << QString() << QStringList{reconnect};
}

void TestRealtime::channelClosedByServiceIsRejoined()
{
    QFETCH(QString, message);
    QFETCH(QStringList, logLines);

    RealtimeFixture f;
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    f.logLines.clear();
    if (message.isEmpty())
        f.realtime.closeConnections();
    else
        f.realtime.sendText(message.contains("%1") ? message.arg(f.token(), QString(200, QLatin1Char('x'))) : message);
    QVERIFY(f.waitState(State::Disconnected));
    QCOMPARE(f.logLines, logLines);
    for (const QString &line : std::as_const(f.logLines)) QVERIFY(!line.contains(f.token()));

    // At 999 ms the feed must still be waiting, and one more millisecond makes the full second.
    // Together the two steps pin the delay from both sides.
    f.clock.advance(std::chrono::milliseconds(999));
    QCOMPARE(f.feed->state(), State::Disconnected);
    f.clock.advance(std::chrono::milliseconds(1));
    QVERIFY(f.waitState(State::Subscribed));
    // The subscribed signal is counted again after the rejoin, so an owner hears of each
    // successful join and not just the first.
    QCOMPARE(f.subscribedCalls, 2);
    QCOMPARE(f.realtime.acceptedConnections(), 2);
    // One channel after two connections: the fake no longer holds the channel of the closed one.
    QCOMPARE(f.realtime.channels().size(), 1);
}

// WHEN the reply to an earlier join arrives while a later join is in flight
// THEN it is dropped: only the reply to the current join subscribes the feed.
void TestRealtime::oldJoinReplyIsDropped()
{
    RealtimeFixture f;
    // Both joins stay unanswered, so the test alone decides which reply arrives and when.
    f.realtime.setAnswerJoins(false);
    f.subscribe();
    QTRY_COMPARE_WITH_TIMEOUT(f.realtime.frames("phx_join").size(), 1, 10000);
    f.realtime.dropConnections();
    // The retry must be planned before the clock moves, or the second would pass without a timer
    // to set off.
    QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    f.clock.advance(std::chrono::seconds(1));
    QTRY_COMPARE_WITH_TIMEOUT(f.realtime.frames("phx_join").size(), 2, 10000);
    const QString oldRef = f.realtime.frames("phx_join").first().value("ref").toString();
    const QString newRef = f.realtime.frames("phx_join").last().value("ref").toString();
    // Refs keep rising across connections. If they began again at "1", the old reply would match
    // the new join. They are compared as numbers because "10" sorts before "9" as text.
    QVERIFY(newRef.toLongLong() > oldRef.toLongLong());

    // Both replies are successful and alike except for the ref, so nothing else can explain why
    // one is dropped and the other accepted.
    const auto replyTo = [&](const QString &ref) {
        f.realtime.sendFrame(QJsonObject{{"topic", realtimeTopic},
                                         {"event", "phx_reply"},
                                         {"ref", ref},
                                         {"join_ref", ref},
                                         {"payload", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}}});
    };
    replyTo(oldRef);
    QVERIFY(f.sync());
    // The state was Connecting before the old reply as well, so the sync above is what gives this
    // check its meaning.
    QCOMPARE(f.feed->state(), State::Connecting);
    QCOMPARE(f.subscribedCalls, 0);
    replyTo(newRef);
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.subscribedCalls, 1);
}

QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
