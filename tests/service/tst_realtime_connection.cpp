// The realtime feed's connection over real TLS websockets to the fake service, with its
// timers on a virtual clock: heartbeats and their numbering, the reconnection waits, a
// half-open connection, a silent peer during the handshake, tokens that ended while the app
// sat idle, stale reconnection timers and certificate checks.

#include "realtime_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kavoro;
using namespace std::chrono_literals;
using testsupport::RealtimeFixture;
using testsupport::realtimeTable;
using testsupport::realtimeTopic;
using State = ZelvanoRealtime::State;

class TestRealtimeConnection : public QObject {
    Q_OBJECT

private slots:
    void heartbeatsKeepTheChannelAndNumbersKeepRising();
    void reconnectionWaitsDoubleUpToThirtySeconds();
    void unsubscribeStopsReconnecting();
    void newSubscriptionReplacesPendingReconnection();
    void silentConnectionIsDetected();
    void handshakeHasATimeLimit();
    void refusedTokenIsRenewedBeforeTheNextJoin();
    void onlyRefusalsNamingTheTokenRenewIt_data();
    void onlyRefusalsNamingTheTokenRenewIt();
    void idleAppRejoinsWithRenewedToken();
    void missingSessionIsRetriedLater();
    void serviceCertificateIsVerified();
};

// WHEN the channel is joined and the service answers every heartbeat
// THEN a heartbeat goes out every 25 s on "phoenix" with the current join reference, the
// channel stays joined, and reference numbers keep rising across a reconnection.
void TestRealtimeConnection::heartbeatsKeepTheChannelAndNumbersKeepRising()
{
    RealtimeFixture f;
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    for (int i = 0; i < 5; ++i) QVERIFY(f.heartbeatInterval());
    QCOMPARE(f.feed->state(), State::Subscribed);
    QCOMPARE(f.realtime.acceptedConnections(), 1);

    const QList<QJsonObject> heartbeats = f.realtime.frames("heartbeat");
    QCOMPARE(heartbeats.size(), 5);
    QCOMPARE(heartbeats.first(), (QJsonObject{{"topic", "phoenix"},
                                              {"event", "heartbeat"},
                                              {"payload", QJsonObject()},
                                              {"ref", "2"},
                                              {"join_ref", "1"}}));
    QCOMPARE(heartbeats.last().value("ref").toString(), QString("6"));

    f.realtime.dropConnections();
    QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
    const QJsonObject join = f.realtime.frames("phx_join").last();
    QCOMPARE(join.value("ref").toString(), QString("7"));
    QCOMPARE(join.value("join_ref").toString(), QString("7"));
    QVERIFY(f.heartbeatInterval());
    QCOMPARE(f.realtime.frames("heartbeat").last().value("ref").toString(), QString("8"));
    QCOMPARE(f.realtime.frames("heartbeat").last().value("join_ref").toString(), QString("7"));
}

// WHEN joins keep failing
// THEN the waits are 1, 2, 4, 8, 16, 30, 30 s (nothing is attempted a moment earlier), and a
// confirmed join brings the next wait back to 1 s.
void TestRealtimeConnection::reconnectionWaitsDoubleUpToThirtySeconds()
{
    RealtimeFixture f;
    const QList<int> waits{1, 2, 4, 8, 16, 30, 30};
    f.realtime.refuseJoins(int(waits.size()), QStringLiteral("Unable to subscribe"));
    f.subscribe();
    for (int i = 0; i < waits.size(); ++i) {
        QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(waits.at(i)), int(waits.mid(0, i + 1).count(waits.at(i)))));
        QCOMPARE(f.feed->state(), State::Disconnected);
        const int attempts = f.realtime.acceptedConnections();
        f.clock.advance(std::chrono::seconds(waits.at(i)) - 1ms);
        QCOMPARE(f.feed->state(), State::Disconnected);
        f.clock.advance(1ms);
        QCOMPARE(f.feed->state(), State::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(f.realtime.acceptedConnections(), attempts + 1, 10000);
    }
    // The eighth attempt is answered.
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.logLines.count("Realtime: Beitritt abgelehnt"), int(waits.size()));

    f.realtime.dropConnections();
    QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
}

void TestRealtimeConnection::unsubscribeStopsReconnecting()
{
    RealtimeFixture f;
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    f.realtime.dropConnections();
    QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    f.feed->unsubscribe();
    f.clock.advance(120s);
    QCOMPARE(f.feed->state(), State::Disconnected);
    QVERIFY(!f.feed->subscription());
    QTest::qWait(100);
    QCOMPARE(f.realtime.acceptedConnections(), 1);

    // Unsubscribing a joined feed closes it without a reconnection line.
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    f.logLines.clear();
    f.feed->unsubscribe();
    QCOMPARE(f.feed->state(), State::Disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(f.realtime.openConnections(), 0, 10000);
    f.clock.advance(120s);
    QCOMPARE(f.logLines, QStringList());
    QCOMPARE(f.realtime.acceptedConnections(), 2);
}

// WHEN a reconnection is pending and the owner subscribes to another filter
// THEN the feed connects at once, and the old timer never opens a second connection.
void TestRealtimeConnection::newSubscriptionReplacesPendingReconnection()
{
    RealtimeFixture f;
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    f.realtime.dropConnections();
    QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    f.subscribe(QStringLiteral("user_id=eq.user-bert"));
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.realtime.acceptedConnections(), 2);

    for (int i = 0; i < 3; ++i) QVERIFY(f.heartbeatInterval());
    QCOMPARE(f.realtime.acceptedConnections(), 2);
    QCOMPARE(f.subscribedCalls, 2);
    QCOMPARE(f.feed->state(), State::Subscribed);
}

// WHEN the connection goes silent (half-open: no error, no close, nothing received)
// THEN the second heartbeat interval without a reply counts as a lost connection.
void TestRealtimeConnection::silentConnectionIsDetected()
{
    RealtimeFixture f;
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    QVERIFY(f.heartbeatInterval());
    f.realtime.stallConnections();
    f.logLines.clear();

    QVERIFY(f.heartbeatInterval(false));
    QVERIFY(f.heartbeatInterval(false));
    QCOMPARE(f.feed->state(), State::Subscribed);
    f.clock.advance(ZelvanoRealtime::heartbeatInterval);
    QCOMPARE(f.feed->state(), State::Disconnected);
    QCOMPARE(f.logLines, (QStringList{"Realtime: keine Antwort auf Heartbeat", RealtimeFixture::reconnectLine(1)}));

    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.realtime.acceptedConnections(), 2);
}

// WHEN the peer accepts the TCP connection but never completes the handshake
// THEN the attempt ends after 15 s and the feed tries again later.
void TestRealtimeConnection::handshakeHasATimeLimit()
{
    RealtimeFixture f;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QUrl url = f.sessions.client().realtimeURL();
    url.setPort(silent.serverPort());
    f.makeFeed(url);
    f.subscribe();
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
    std::unique_ptr<QTcpSocket> held(silent.nextPendingConnection());

    f.clock.advance(ZelvanoRealtime::connectTimeout - 1ms);
    QTest::qWait(50);
    QCOMPARE(f.feed->state(), State::Connecting);
    f.clock.advance(1ms);
    QCOMPARE(f.feed->state(), State::Disconnected);
    QCOMPARE(f.logLines, QStringList{RealtimeFixture::reconnectLine(1)});
}

// WHEN the service refuses the join because the token has ended, although the account still
// believes its session valid
// THEN the next join asks for a renewal and goes out with the renewed token.
void TestRealtimeConnection::refusedTokenIsRenewedBeforeTheNextJoin()
{
    RealtimeFixture f;
    const QString oldToken = f.token();
    f.service.expireAccessToken(oldToken);
    f.subscribe();
    QVERIFY(f.waitLog("Realtime: Beitritt abgelehnt"));
    QVERIFY(f.waitState(State::Disconnected));
    QCOMPARE(f.sessions.renewals, 0);

    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.sessions.renewals, 1);
    const QList<QJsonObject> joins = f.realtime.frames("phx_join");
    QCOMPARE(joins.size(), 2);
    QCOMPARE(joins.at(0).value("payload").toObject().value("access_token").toString(), oldToken);
    QCOMPARE(joins.at(1).value("payload").toObject().value("access_token").toString(), f.token());
    QVERIFY(f.token() != oldToken);
    QCOMPARE(f.realtime.channels().first().accessToken, f.token());
    for (const QString &line : std::as_const(f.logLines)) {
        QVERIFY(!line.contains(oldToken));
        QVERIFY(!line.contains(f.token()));
    }

    // A later loss with a token the service still accepts needs no renewal.
    f.realtime.dropConnections();
    QVERIFY(f.waitLog(RealtimeFixture::reconnectLine(1)));
    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.sessions.renewals, 1);
}

// WHEN the service refuses the channel again and again (a refused join, or a "system" error
// on the joined channel)
// THEN only a refusal whose reason names the token renews the session before the next join;
// any other reason is retried with the same token, so a service that keeps refusing never
// rotates the session (refresh token and keychain write) before every attempt.
void TestRealtimeConnection::onlyRefusalsNamingTheTokenRenewIt_data()
{
    QTest::addColumn<bool>("joinRefused"); // else a "system" error after the join
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("renewals");

    QTest::newRow("join: invalid token") << true << "Invalid token" << 1 << 1;
    QTest::newRow("join: expired JWT") << true << "InvalidJWTToken: Token has expired 3 seconds ago" << 1 << 1;
    QTest::newRow("join: another reason, five times") << true << "Unable to subscribe" << 5 << 0;
    QTest::newRow("join: no reason, five times") << true << "" << 5 << 0;
    QTest::newRow("system: token expired") << false << "Token has expired 0 seconds ago" << 1 << 1;
    QTest::newRow("system: another reason, five times") << false << "Unable to subscribe to changes" << 5 << 0;
}

void TestRealtimeConnection::onlyRefusalsNamingTheTokenRenewIt()
{
    QFETCH(bool, joinRefused);
    QFETCH(QString, reason);
    QFETCH(int, refusals);
    QFETCH(int, renewals);

    RealtimeFixture f;
    const QString firstToken = f.token();
    if (joinRefused) f.realtime.refuseJoins(refusals, reason);
    f.subscribe();
    int wait = 1;
    for (int i = 0; i < refusals; ++i) {
        if (!joinRefused) {
            QVERIFY(f.waitState(State::Subscribed));
            f.realtime.sendFrame(QJsonObject{{"topic", realtimeTopic},
                                             {"event", "system"},
                                             {"payload", QJsonObject{{"status", "error"}, {"message", reason}}},
                                             {"ref", QJsonValue::Null}});
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return f.feed->state() == State::Disconnected && f.realtime.frames("phx_join").size() == i + 1; },
            10000));
        f.clock.advance(std::chrono::seconds(wait));
        // A confirmed join brings the wait back to 1 s; refused joins double it.
        if (joinRefused) wait *= 2;
    }
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.sessions.renewals, renewals);

    const QList<QJsonObject> joins = f.realtime.frames("phx_join");
    QCOMPARE(joins.size(), refusals + 1);
    QStringList tokens;
    for (const QJsonObject &join : joins) tokens << join.value("payload").toObject().value("access_token").toString();
    QCOMPARE(tokens.first(), firstToken);
    QCOMPARE(tokens.last(), f.token());
    QCOMPARE(tokens.last() != firstToken, renewals > 0);
    if (renewals == 0) QCOMPARE(tokens, QStringList(tokens.size(), firstToken));
}

// WHEN the app sits idle until its access token ends and the service closes the channel
// THEN the rejoin uses a renewed token (the stored one would be refused forever).
void TestRealtimeConnection::idleAppRejoinsWithRenewedToken()
{
    RealtimeFixture f(120);
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
    const QString oldToken = f.token();
    for (int i = 0; i < 3; ++i) QVERIFY(f.heartbeatInterval());

    f.realtime.expireAccessToken(oldToken);
    QVERIFY(f.waitLog("Realtime: Fehler (Token has expired 0 seconds ago)"));
    QVERIFY(f.waitState(State::Disconnected));
    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
    QCOMPARE(f.sessions.renewals, 1);
    const QString joinedWith =
        f.realtime.frames("phx_join").last().value("payload").toObject().value("access_token").toString();
    QVERIFY(joinedWith != oldToken);
    QCOMPARE(joinedWith, f.token());
    QCOMPARE(f.realtime.acceptedConnections(), 2);
}

// WHEN the account has no session when the feed connects (signed out meanwhile)
// THEN nothing is opened; the feed logs it and tries again after the wait.
void TestRealtimeConnection::missingSessionIsRetriedLater()
{
    RealtimeFixture f;
    const QString token = f.token();
    f.sessions.session.reset();
    f.feed->subscribe("public", realtimeTable, QStringLiteral("user_id=eq.user-anna"), token);
    QVERIFY(f.waitState(State::Disconnected));
    QCOMPARE(
        f.logLines,
        (QStringList{"Realtime: keine gueltige Anmeldung (Die Zelvano-Anmeldung ist abgelaufen - bitte neu anmelden.)",
                     RealtimeFixture::reconnectLine(1)}));
    QCOMPARE(f.realtime.acceptedConnections(), 0);

    f.sessions.session = f.service.issueSession("user-anna", f.clock.now().addSecs(3600));
    f.clock.advance(1s);
    QVERIFY(f.waitState(State::Subscribed));
}

// WHEN the service's certificate is not from a trusted CA
// THEN no connection is made; the feed keeps trying without turning verification off.
void TestRealtimeConnection::serviceCertificateIsVerified()
{
    RealtimeFixture f;
    testsupport::TestSessionSource untrusting(ZelvanoClient(
        f.service.baseUrl(), f.service.anonKey(),
        std::make_shared<ZelvanoHttpSession>(f.clock, ZelvanoHttpSession::Limits{}, QList<QSslCertificate>{})));
    untrusting.session = f.sessions.session;
    ZelvanoRealtime feed(untrusting.client().realtimeURL(), "softphone-waehlauftraege", untrusting);
    QStringList lines;
    feed.log = [&lines](const QString &line) { lines << line; };
    feed.subscribe("public", realtimeTable, QStringLiteral("user_id=eq.user-anna"), f.token());
    QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList{RealtimeFixture::reconnectLine(1)}, 10000);
    QCOMPARE(feed.state(), State::Disconnected);
    QCOMPARE(f.realtime.acceptedConnections(), 0);

    // The same service with its CA trusted.
    f.subscribe();
    QVERIFY(f.waitState(State::Subscribed));
}

QTEST_GUILESS_MAIN(TestRealtimeConnection)
#include "tst_realtime_connection.moc"
