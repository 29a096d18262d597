// The dial-job triggers against the fake service's realtime feed and table in virtual time:
// rows inserted while the feed is joined, the reload after every join (also after a
// reconnect), row changes that end or cancel jobs, malformed rows, and the subscription
// following the account's session.

#include "waehlauftrag_fixture.h"

#include <QTest>

using namespace kavoro;
using namespace std::chrono_literals;
using testsupport::FakeDialJobs;
using testsupport::WaehlauftragFixture;
using State = ZelvanoRealtime::State;

namespace {

// Started and joined, with the reload that follows the join done.
bool startJoined(WaehlauftragFixture &f, int reloadsBefore = 0)
{
    f.manager->start();
    return f.waitJoined() && QTest::qWaitFor([&] { return f.readRequests() > reloadsBefore; }, 10000) && f.sync();
}

} // namespace

class TestWaehlauftragTriggers : public QObject {
    Q_OBJECT

private slots:
    void insertedJobIsClaimedOnceAndHandedOverOnce();
    void jobOfAnotherDeviceIsNotDialled_data();
    void jobOfAnotherDeviceIsNotDialled();
    void inactiveJobWaitsForTapOrForeground_data();
    void inactiveJobWaitsForTapOrForeground();
    void deferredJobRetriedWhenPossible_data();
    void deferredJobRetriedWhenPossible();
    void reloadAfterReconnectDoesNotDialHandledJobTwice();
    void reloadTakesFiveOldestOpenJobs();
    void rowChangesEndingJobs_data();
    void rowChangesEndingJobs();
    void malformedOrIrrelevantRows_data();
    void malformedOrIrrelevantRows();
    void subscriptionFollowsSession();
    void resumeReloads();
};

// WHEN a job row is inserted while the feed is joined THEN it is claimed once and handed over
// once, even though the claim's own row change and a reload mention it again.
void TestWaehlauftragTriggers::insertedJobIsClaimedOnceAndHandedOverOnce()
{
    WaehlauftragFixture f;
    f.placeCallsAtOnce();
    QVERIFY(startJoined(f));
    const QList<testsupport::FakeRealtime::Channel> channels = f.realtime.channels();
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels.first().table, FakeDialJobs::table);
    QCOMPARE(channels.first().filter, "user_id=eq.user-anna");

    const QJsonObject row = f.newJob();
    QCOMPARE(f.jobs.insert(row), 1);
    QTRY_COMPARE(f.jobs.reports().size(), 1);
    QCOMPARE(f.jobs.reports().first().status, "gestartet");

    // The service's updates ("beansprucht", "gestartet") and another reload change nothing.
    bool reloaded = false;
    f.manager->reload([&] { reloaded = true; });
    QTRY_VERIFY(reloaded);
    QVERIFY(f.sync());
    QCOMPARE(f.started.size(), 1);
    QCOMPARE(f.started.first().id, f.idOf(row));
    QCOMPARE(f.claimRequests(), 1);
    QCOMPARE(f.statusRequests(), 1);
    QCOMPARE(f.jobs.status(row.value("id").toString()), "gestartet");
    QCOMPARE(f.jobLog(), (QStringList{"Waehlauftrag (Realtime) uebernommen: Erika Mustermann",
                                      "Waehlauftrag: gestartet gemeldet"}));
}

void TestWaehlauftragTriggers::jobOfAnotherDeviceIsNotDialled_data()
{
    QTest::addColumn<bool>("lostRace");
    QTest::newRow("other device claims first") << true;
    QTest::newRow("only the other device's claim is seen") << false;
}

// WHEN another device has the job THEN this one does not dial it.
void TestWaehlauftragTriggers::jobOfAnotherDeviceIsNotDialled()
{
    QFETCH(bool, lostRace);
    WaehlauftragFixture f;
    QVERIFY(startJoined(f));
    QJsonObject row = f.newJob();
    if (lostRace) {
        f.jobs.insert(row);
        // The other device's claim reaches the service before ours.
        row.insert("status", "beansprucht");
        row.insert("geraete_id", "other-device");
        f.jobs.seed(row);
        QTRY_COMPARE(f.claimRequests(), 1);
        QTRY_COMPARE(f.jobLog(), QStringList{"Waehlauftrag (Realtime): anderes Geraet bzw. beansprucht"});
    } else {
        row.insert("status", "beansprucht");
        f.jobs.insert(row);
    }
    QVERIFY(f.sync());
    QCOMPARE(f.claimRequests(), lostRace ? 1 : 0);
    QVERIFY(f.started.isEmpty());
    QCOMPARE(f.statusRequests(), 0);
}

void TestWaehlauftragTriggers::inactiveJobWaitsForTapOrForeground_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("notification tap") << "tap";
    QTest::newRow("foreground") << "foreground";
    QTest::newRow("resume") << "resume";
}

// WHEN a job is inserted while the application is inactive THEN it is announced and waits;
// further changes leave it waiting; the tap or the return to the foreground claims it.
void TestWaehlauftragTriggers::inactiveJobWaitsForTapOrForeground()
{
    QFETCH(QString, how);
    WaehlauftragFixture f;
    f.aktiv = false;
    QVERIFY(startJoined(f));
    const QJsonObject row = f.newJob();
    const QUuid id = f.idOf(row);
    f.jobs.insert(row);
    QTRY_COMPARE(f.mitteilungen.size(), 1);
    QCOMPARE(f.mitteilungen.first().id, id);
    QCOMPARE(f.claimRequests(), 0);

    // The same row again while still inactive: it keeps waiting.
    f.realtime.updateRow(FakeDialJobs::table, row);
    QVERIFY(f.sync());
    QCOMPARE(f.manager->wartenAufTipp(), QList<QUuid>{id});
    QCOMPARE(f.claimRequests(), 0);
    QCOMPARE(f.mitteilungen.size(), 1);

    if (how == "tap") {
        f.manager->handleNotificationTap(id);
    } else if (how == "foreground") {
        f.aktiv = true;
        f.manager->handleForeground();
    } else {
        f.aktiv = true;
        f.manager->resume();
    }
    QTRY_COMPARE(f.started.size(), 1);
    QCOMPARE(f.started.first().id, id);
    QCOMPARE(f.entfernt, QList<QUuid>{id});
    QVERIFY(f.manager->wartenAufTipp().isEmpty());
    QVERIFY(f.sync());
    QCOMPARE(f.claimRequests(), 1);
}

void TestWaehlauftragTriggers::deferredJobRetriedWhenPossible_data()
{
    QTest::addColumn<int>("secondsBeforeRetry");
    QTest::addColumn<bool>("claimed");
    QTest::newRow("retried") << 10 << true;
    QTest::newRow("too old, dropped") << 30 << false;
}

// WHEN a job arrives while the phone is busy THEN it is deferred, and claimed once the phone
// can dial again unless the deferral is 30 s old.
void TestWaehlauftragTriggers::deferredJobRetriedWhenPossible()
{
    QFETCH(int, secondsBeforeRetry);
    QFETCH(bool, claimed);
    WaehlauftragFixture f;
    f.kannWaehlen = false;
    QVERIFY(startJoined(f));
    const QJsonObject row = f.newJob();
    f.jobs.insert(row);
    QTRY_COMPARE(f.jobLog(), QStringList{"Waehlauftrag (Realtime) zurueckgestellt: Geraet ist belegt"});
    QCOMPARE(f.claimRequests(), 0);

    f.clock.advance(std::chrono::seconds(secondsBeforeRetry));
    f.kannWaehlen = true;
    f.manager->retryDeferred();
    if (claimed) {
        QTRY_COMPARE(f.started.size(), 1);
        QCOMPARE(f.jobLog().last(), "Waehlauftrag (zurueckgestellt) uebernommen: Erika Mustermann");
    }
    QVERIFY(f.sync());
    QCOMPARE(f.claimRequests(), claimed ? 1 : 0);
    QCOMPARE(f.started.size(), claimed ? 1 : 0);
}

// WHEN the connection drops and the feed joins again THEN the reload picks up the job created
// meanwhile, and not the one already handled although the read still lists it as open.
void TestWaehlauftragTriggers::reloadAfterReconnectDoesNotDialHandledJobTwice()
{
    WaehlauftragFixture f;
    f.placeCallsAtOnce();
    QVERIFY(startJoined(f));
    QJsonObject first = f.newJob();
    f.jobs.insert(first);
    QTRY_COMPARE(f.jobs.reports().size(), 1);
    QVERIFY(f.sync());

    f.realtime.dropConnections();
    QTRY_VERIFY(f.manager->realtime().state() != State::Subscribed);
    // The service's read lags behind: the handled job still shows as open.
    first.insert("status", "offen");
    f.jobs.seed(first);
    const QJsonObject second = f.newJob();
    QCOMPARE(f.jobs.insert(second), 0);

    const int readsBefore = f.readRequests();
    f.clock.advance(1s);
    QVERIFY(f.waitJoined());
    QTRY_COMPARE(f.started.size(), 2);
    QCOMPARE(f.readRequests(), readsBefore + 1);
    QCOMPARE(f.started.at(1).id, f.idOf(second));
    QTRY_COMPARE(f.jobs.reports().size(), 2);
    QCOMPARE(f.jobs.claims().size(), 2);
    QCOMPARE(f.jobs.claims().at(0).auftragId, first.value("id").toString());
    QCOMPARE(f.jobs.claims().at(1).auftragId, second.value("id").toString());
    QCOMPARE(f.jobLog().filter("uebernommen").last(), "Waehlauftrag (Nachladen) uebernommen: Erika Mustermann");
}

// WHEN seven jobs are open THEN the reload processes the five created first, in that order.
void TestWaehlauftragTriggers::reloadTakesFiveOldestOpenJobs()
{
    WaehlauftragFixture f;
    f.placeCallsAtOnce();
    QList<QUuid> expected;
    for (int i = 0; i < 7; ++i) {
        const QJsonObject row = f.newJob();
        if (i < 5) expected << f.idOf(row);
        f.jobs.seed(row);
    }
    // Expired, or open no longer, or another user's: not read.
    f.jobs.seed(f.newJob(-1));
    QJsonObject claimed = f.newJob();
    claimed.insert("status", "beansprucht");
    f.jobs.seed(claimed);
    f.jobs.seed(f.jobs.newJob("user-bert"));

    QVERIFY(startJoined(f));
    QTRY_COMPARE(f.started.size(), 5);
    QList<QUuid> ids;
    for (const Waehlauftrag &job : std::as_const(f.started)) ids << job.id;
    QCOMPARE(ids, expected);
    QCOMPARE(f.readRequests(), 1);
}

void TestWaehlauftragTriggers::rowChangesEndingJobs_data()
{
    QTest::addColumn<QString>("status"); // null: the key is missing
    QTest::addColumn<bool>("startStillAwaited");
    QTest::addColumn<QStringList>("expectedLog");

    QTest::newRow("beansprucht") << "beansprucht" << true << QStringList{};
    QTest::newRow("gestartet") << "gestartet" << true << QStringList{};
    QTest::newRow("abgebrochen") << "abgebrochen" << false
                                 << QStringList{"Waehlauftrag serverseitig beendet (abgebrochen)"};
    QTest::newRow("status missing") << QString() << false << QStringList{"Waehlauftrag serverseitig beendet ()"};
}

// WHEN a job's row changes to another status than "offen" THEN its deferral and notification
// go; a final status also ends the wait for a handed-over job's start.
void TestWaehlauftragTriggers::rowChangesEndingJobs()
{
    QFETCH(QString, status);
    QFETCH(bool, startStillAwaited);
    QFETCH(QStringList, expectedLog);
    WaehlauftragFixture f;
    QVERIFY(startJoined(f));

    // One job handed over, one deferred, one waiting for its tap.
    const QJsonObject handedOver = f.newJob();
    f.jobs.insert(handedOver);
    QTRY_COMPARE(f.started.size(), 1);
    f.kannWaehlen = false;
    const QJsonObject deferred = f.newJob();
    f.jobs.insert(deferred);
    QTRY_COMPARE(f.jobLog().last(), "Waehlauftrag (Realtime) zurueckgestellt: Geraet ist belegt");
    f.kannWaehlen = true;
    f.aktiv = false;
    const QJsonObject waiting = f.newJob();
    f.jobs.seed(waiting);
    QVERIFY(f.process(f.idOf(waiting), "Nachladen"));
    QTRY_COMPARE(f.mitteilungen.size(), 1);
    QVERIFY(f.sync());
    f.log.clear();

    for (QJsonObject row : {handedOver, deferred, waiting}) {
        if (status.isNull())
            row.remove("status");
        else
            row.insert("status", status);
        f.realtime.updateRow(FakeDialJobs::table, row);
    }
    QVERIFY(f.sync());
    QCOMPARE(f.manager->wartenAufStart().contains(f.idOf(handedOver)), startStillAwaited);
    QCOMPARE(f.manager->finishStart(f.idOf(handedOver)), startStillAwaited);
    QCOMPARE(f.entfernt, QList<QUuid>{f.idOf(waiting)});
    QVERIFY(f.manager->wartenAufTipp().isEmpty());
    QCOMPARE(f.jobLog(), expectedLog);

    // The deferral is gone: a retry claims nothing.
    f.aktiv = true;
    f.manager->retryDeferred();
    QVERIFY(f.sync());
    QCOMPARE(f.claimRequests(), 1);
}

void TestWaehlauftragTriggers::malformedOrIrrelevantRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("change"); // merged into a fresh open job row
    QTest::addColumn<QStringList>("removeKeys");
    QTest::addColumn<bool>("claimed");
    QTest::addColumn<QStringList>("expectedLog");

    const QString table = FakeDialJobs::table;
    // A row without a usable identifier is dropped without a log line.
    const QStringList refused{};
    const QString uuid = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
    QTest::newRow("id with braces") << table << "insert" << QJsonObject{{"id", "{" + uuid + "}"}} << QStringList{}
                                    << false << refused;
    QTest::newRow("id with trailing text")
        << table << "insert" << QJsonObject{{"id", uuid + "\r\nX: 1"}} << QStringList{} << false << refused;
    QTest::newRow("id a number") << table << "insert" << QJsonObject{{"id", 42}} << QStringList{} << false << refused;
    QTest::newRow("id missing") << table << "update" << QJsonObject{} << QStringList{"id"} << false << refused;
    QTest::newRow("undialable number") << table << "insert" << QJsonObject{{"ziel_nummer_kanonisch", "Zentrale"}}
                                       << QStringList{} << true
                                       << QStringList{"Waehlauftrag (Realtime): Auftrag unbrauchbar (Zielnummer nicht "
                                                      "waehlbar)",
                                                      "Waehlauftrag: fehlgeschlagen gemeldet"};
    QTest::newRow("expired a second ago")
        << table << "insert" << QJsonObject{{"laeuft_ab_am", "EXPIRED"}} << QStringList{} << false << QStringList{};
    QTest::newRow("expiry unreadable") << table << "insert" << QJsonObject{{"laeuft_ab_am", "bald"}} << QStringList{}
                                       << true << QStringList{"Waehlauftrag (Realtime) uebernommen: Erika Mustermann"};
    QTest::newRow("no expiry") << table << "insert" << QJsonObject{} << QStringList{"laeuft_ab_am"} << true
                               << QStringList{"Waehlauftrag (Realtime) uebernommen: Erika Mustermann"};
    QTest::newRow("deletion") << table << "delete" << QJsonObject{} << QStringList{} << false << QStringList{};
    // clang-format off
    QTest::newRow("another table") << "telefonie_anrufe" << "insert" << QJsonObject{} << QStringList{} << false
                                   << QStringList{};
    // clang-format on
}

// WHEN a row change is malformed THEN nothing is claimed and nothing is logged; deletions,
// other tables and expired jobs are passed over silently too. A job whose number cannot be
// dialled is claimed and reported failed.
void TestWaehlauftragTriggers::malformedOrIrrelevantRows()
{
    QFETCH(QString, table);
    QFETCH(QString, kind);
    QFETCH(QJsonObject, change);
    QFETCH(QStringList, removeKeys);
    QFETCH(bool, claimed);
    QFETCH(QStringList, expectedLog);
    WaehlauftragFixture f;
    QVERIFY(startJoined(f));

    QJsonObject row = f.newJob();
    for (auto it = change.begin(); it != change.end(); ++it) row.insert(it.key(), it.value());
    if (row.value("laeuft_ab_am") == QJsonValue("EXPIRED"))
        row.insert("laeuft_ab_am", f.clock.now().addSecs(-1).toString(Qt::ISODate));
    for (const QString &key : std::as_const(removeKeys)) row.remove(key);
    if (table != FakeDialJobs::table) {
        // The service sends only the subscribed table; a stray change must still be harmless.
        f.realtime.sendFrame(QJsonObject{
            {"topic", "realtime:" + WaehlauftragManager::kanal},
            {"event", "postgres_changes"},
            {"payload", QJsonObject{{"data", QJsonObject{{"type", "INSERT"}, {"table", table}, {"record", row}}}}},
            {"ref", QJsonValue::Null}});
    } else if (kind == "delete") {
        f.jobs.seed(row);
        QCOMPARE(f.realtime.deleteRow(table, row.value("id")), 1);
    } else if (kind == "update") {
        QCOMPARE(f.realtime.updateRow(table, row), 1);
    } else {
        QCOMPARE(f.realtime.insertRow(table, row), 1);
        // The service's own column always holds a time; only the change's text is odd.
        if (row.value("laeuft_ab_am") == QJsonValue("bald")) {
            row.insert("laeuft_ab_am", f.clock.now().addSecs(60).toString(Qt::ISODate));
            f.jobs.seed(row);
        }
    }
    if (claimed) QTRY_COMPARE(f.jobLog().size(), expectedLog.size());
    QVERIFY(f.sync());
    QCOMPARE(f.claimRequests(), claimed ? 1 : 0);
    QCOMPARE(f.jobLog(), expectedLog);
}

// WHEN the account drops its session THEN the feed closes and start/resume do nothing; the
// next session report subscribes again with its token and reloads.
void TestWaehlauftragTriggers::subscriptionFollowsSession()
{
    WaehlauftragFixture f;
    QVERIFY(startJoined(f));
    QVERIFY(f.sessionReceiver == f.manager.get());

    f.sessions.session.reset();
    f.reportSession(std::nullopt);
    QCOMPARE(f.manager->realtime().state(), State::Disconnected);
    const int accepted = f.realtime.acceptedConnections();
    f.manager->start();
    f.manager->resume();
    f.clock.advance(60s);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(f.manager->realtime().state(), State::Disconnected);
    QCOMPARE(f.realtime.acceptedConnections(), accepted);
    QCOMPARE(f.readRequests(), 1);

    f.sessions.session = f.service.issueSession("user-anna", f.clock.now().addSecs(3600));
    f.reportSession(f.sessions.session);
    QVERIFY(f.waitJoined());
    QTRY_COMPARE(f.readRequests(), 2);
    QCOMPARE(f.realtime.channels().last().accessToken, f.sessions.session->accessToken);
}

// WHEN the application resumes with the feed joined THEN the open jobs are reloaded at once.
void TestWaehlauftragTriggers::resumeReloads()
{
    WaehlauftragFixture f;
    QVERIFY(startJoined(f));
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    f.manager->resume();
    QTRY_COMPARE(f.started.size(), 1);
    QCOMPARE(f.readRequests(), 2);
    QCOMPARE(f.realtime.acceptedConnections(), 1);
    QCOMPARE(f.jobLog().last(), "Waehlauftrag (Nachladen) uebernommen: Erika Mustermann");
}

QTEST_GUILESS_MAIN(TestWaehlauftragTriggers)
#include "tst_waehlauftrag_triggers.moc"
