#pragma once

// A realtime feed against the fake service over real TLS websockets, with its timers on a
// virtual clock: the sockets run in real time, heartbeats, reconnection waits and the
// connection limit only when the test advances the clock.

#include "fake_realtime.h"
#include "fake_service.h"
#include "test_session_source.h"
#include "virtual_clock.h"

#include "service/zelvano_realtime.h"

#include <QJsonArray>
#include <QStringList>
#include <QTest>

#include <memory>

namespace testsupport {

inline const QString realtimeTable = QStringLiteral("telefonie_waehlauftraege");
inline const QString realtimeTopic = QStringLiteral("realtime:softphone-waehlauftraege");

struct RealtimeFixture {
    VirtualClock clock;
    FakeService service;
    FakeRealtime realtime{service};
    TestSessionSource sessions{service.client(clock)};
    QStringList logLines;
    QList<kavoro::RealtimeChange> changes;
    int subscribedCalls = 0;
    int markers = 0;
    std::unique_ptr<kavoro::ZelvanoRealtime> feed;

    explicit RealtimeFixture(int sessionSeconds = 3600)
    {
        service.addUser("anna@example.de", "pw", "user-anna");
        sessions.session = service.issueSession("user-anna", clock.now().addSecs(sessionSeconds));
        makeFeed(sessions.client().realtimeURL());
    }

    void makeFeed(const QUrl &url)
    {
        feed = std::make_unique<kavoro::ZelvanoRealtime>(url, "softphone-waehlauftraege", sessions);
        feed->log = [this](const QString &line) { logLines << line; };
        feed->onChange = [this](const kavoro::RealtimeChange &change) {
            if (change.table == QLatin1String("marker"))
                ++markers;
            else
                changes << change;
        };
        feed->onSubscribed = [this] { ++subscribedCalls; };
    }

    QString token() const { return sessions.session->accessToken; }

    void subscribe(const QString &filter = QStringLiteral("user_id=eq.user-anna"))
    {
        feed->subscribe("public", realtimeTable, filter, token());
    }

    bool waitState(kavoro::ZelvanoRealtime::State state, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return feed->state() == state; }, timeoutMs);
    }

    bool waitLog(const QString &line, int count = 1, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return logLines.count(line) >= count; }, timeoutMs);
    }

    // Everything the service sent before this point has been handled by the feed.
    bool sync()
    {
        const int expected = markers + 1;
        realtime.sendFrame(
            QJsonObject{{"topic", realtimeTopic},
                        {"event", "postgres_changes"},
                        {"payload", QJsonObject{{"data", QJsonObject{{"type", "INSERT"}, {"table", "marker"}}}}},
                        {"ref", QJsonValue::Null}});
        return QTest::qWaitFor([&] { return markers >= expected; }, 10000);
    }

    // One heartbeat interval: the heartbeat reaches the service, and its reply (unless the
    // connection is stalled) reaches the feed.
    bool heartbeatInterval(bool expectReply = true)
    {
        const qsizetype before = realtime.frames("heartbeat").size();
        clock.advance(kavoro::ZelvanoRealtime::heartbeatInterval);
        if (!QTest::qWaitFor([&] { return realtime.frames("heartbeat").size() > before; }, 10000)) return false;
        return !expectReply || sync();
    }

    static QString reconnectLine(int seconds)
    {
        return QStringLiteral("Realtime: Verbindung verloren, neuer Versuch in %1 s").arg(seconds);
    }
};

} // namespace testsupport
