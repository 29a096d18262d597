#pragma once

// A dial-job manager against the fake service (HTTPS, TLS websockets) with its timers on a
// virtual clock. The account is scripted (session source, device id, re-provisioning, the
// session callback), and so is the phone: the manager's closures record what it hands over.

#include "fake_dialjobs.h"
#include "fake_realtime.h"
#include "fake_service.h"
#include "test_session_source.h"
#include "virtual_clock.h"

#include "features/waehlauftrag_manager.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace testsupport {

struct WaehlauftragFixture {
    VirtualClock clock;
    FakeService service;
    FakeRealtime realtime{service};
    FakeDialJobs jobs{service, realtime, clock};
    TestSessionSource sessions{service.client(clock)};

    // ---- the scripted account
    QString geraeteId = QStringLiteral("5f0c7a9e-3b2d-4c1e-9a8f-1d2e3f4a5b6c");
    QStringList reprovisionGruende;
    bool reprovisionReady = true;
    QPointer<QObject> sessionReceiver;
    kavoro::WaehlauftragKonto::SessionHandler sessionHandler;

    // ---- the scripted phone
    bool kannWaehlen = true;
    bool aktiv = true;
    QList<kavoro::Waehlauftrag> started;
    QList<kavoro::Waehlauftrag> mitteilungen;
    QList<QUuid> entfernt;
    QStringList log;
    // What the phone does with a job handed over (nothing: the start stays pending).
    std::function<void(const kavoro::Waehlauftrag &)> onStart;

    std::unique_ptr<kavoro::WaehlauftragManager> manager;
    int markers = 0;

    WaehlauftragFixture()
    {
        service.addUser("anna@example.de", "pw", "user-anna");
        sessions.session = service.issueSession("user-anna", clock.now().addSecs(7200));

        kavoro::WaehlauftragKonto konto;
        konto.sessions = &sessions;
        konto.isSignedIn = [this] { return sessions.session.has_value(); };
        konto.geraeteId = [this] { return geraeteId; };
        konto.reprovisionIfStale = [this](const QString &grund, std::function<void(bool)> done) {
            reprovisionGruende << grund;
            QTimer::singleShot(0, [done, ready = reprovisionReady] { done(ready); });
        };
        konto.setOnSessionChanged = [this](QObject *receiver, kavoro::WaehlauftragKonto::SessionHandler handler) {
            sessionReceiver = receiver;
            sessionHandler = std::move(handler);
        };
        manager = std::make_unique<kavoro::WaehlauftragManager>(konto);
        manager->kannWaehlen = [this] { return kannWaehlen; };
        manager->istAktiv = [this] { return aktiv; };
        manager->onStart = [this](const kavoro::Waehlauftrag &job) {
            started << job;
            if (onStart) onStart(job);
        };
        manager->onMitteilung = [this](const kavoro::Waehlauftrag &job) { mitteilungen << job; };
        manager->onMitteilungEntfernen = [this](const QUuid &id) { entfernt << id; };
        manager->log = [this](const QString &line) { log << line; };
        // Marker changes of another table let a test know that the feed has handled all that
        // the service sent before; everything else goes on to the manager.
        manager->realtime().onChange = [this](const kavoro::RealtimeChange &change) {
            if (change.table == QLatin1String("marker"))
                ++markers;
            else
                manager->handleRealtimeChange(change);
        };
    }

    // The account reports a stored (or dropped) session.
    void reportSession(const std::optional<kavoro::ZelvanoSession> &session)
    {
        if (sessionReceiver && sessionHandler) sessionHandler(session);
    }

    // The phone settles every start at once and reports it placed.
    void placeCallsAtOnce()
    {
        onStart = [this](const kavoro::Waehlauftrag &job) {
            if (manager->finishStart(job.id)) manager->reportGestartet(job.id);
        };
    }

    // The manager's own lines (the feed's "Realtime: ..." lines left out).
    QStringList jobLog() const
    {
        QStringList lines;
        for (const QString &line : log)
            if (line.startsWith(QLatin1String("Waehlauftr"))) lines << line;
        return lines;
    }

    QJsonObject newJob(int expiresInSeconds = 120) { return jobs.newJob("user-anna", expiresInSeconds); }
    static QUuid idOf(const QJsonObject &row) { return QUuid::fromString(row.value("id").toString()); }

    // Runs a process to its end (bounded).
    bool process(const QUuid &id, const QString &quelle = QStringLiteral("Realtime"), bool ausMitteilung = false)
    {
        bool finished = false;
        manager->process(id, quelle, ausMitteilung, false, [&finished] { finished = true; });
        return QTest::qWaitFor([&] { return finished; }, 10000);
    }

    int claimRequests() const { return service.requestCount(FakeDialJobs::claimPath); }
    int statusRequests() const { return service.requestCount(FakeDialJobs::statusPath); }
    int readRequests() const { return service.requestCount(FakeDialJobs::readPath); }

    // ---- the feed
    bool waitJoined(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] { return manager->realtime().state() == kavoro::ZelvanoRealtime::State::Subscribed; }, timeoutMs);
    }

    // Everything the service sent before this point has reached the manager, and the tasks it
    // started for it have run as far as they can without the service.
    bool sync()
    {
        const int expected = markers + 1;
        realtime.sendFrame(
            QJsonObject{{"topic", "realtime:" + kavoro::WaehlauftragManager::kanal},
                        {"event", "postgres_changes"},
                        {"payload", QJsonObject{{"data", QJsonObject{{"type", "INSERT"}, {"table", "marker"}}}}},
                        {"ref", QJsonValue::Null}});
        if (!QTest::qWaitFor([&] { return markers >= expected; }, 10000)) return false;
        QCoreApplication::processEvents();
        return true;
    }
};

} // namespace testsupport
