// The dial-job manager's decision procedure against the fake service in virtual time, with the
// phone side scripted through the manager's closures: claim and hand-over, the start
// time-out, the reports, refused and failed claims, the memory of handled jobs, deferred jobs
// and jobs announced while the application is not active. The realtime feed stays closed here.

#include "waehlauftrag_fixture.h"

#include "features/waehlauftrag_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kavoro;
using namespace std::chrono_literals;
using testsupport::FakeDialJobs;
using testsupport::FakeRequest;
using testsupport::FakeResponse;
using testsupport::WaehlauftragFixture;

namespace {

QByteArray message(const QString &text)
{
    return QJsonDocument(QJsonObject{{"message", text}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestWaehlauftragManager : public QObject {
    Q_OBJECT

private slots:
    void wonJobIsHandedOverOnce();
    void startTimeout_data();
    void startTimeout();
    void reportsReachServiceOnce_data();
    void reportsReachServiceOnce();
    void claimAnswers_data();
    void claimAnswers();
    void claimRefusals_data();
    void claimRefusals();
    void handledJobsAreRememberedFor600s();
    void secondTriggerWhileClaimInFlightDoesNothing();
    void deferredJobsLogOncePerDeferral();
    void retryDeferred();
    void backgroundNotificationWait_data();
    void backgroundNotificationWait();
    void waitingJobTakenUp_data();
    void waitingJobTakenUp();
    void backgroundReadFailures();
    void noTokenInLog();
};

// WHEN a job is claimed THEN the phone gets the cleaned job once, and the claim names this device.
void TestWaehlauftragManager::wonJobIsHandedOverOnce()
{
    WaehlauftragFixture f;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    QVERIFY(f.process(f.idOf(row)));

    QCOMPARE(f.started.size(), 1);
    const Waehlauftrag &job = f.started.first();
    QCOMPARE(job.id, f.idOf(row));
    QCOMPARE(job.zielNummer, "+49301234567");
    QCOMPARE(job.anzeigename, "Erika Mustermann");
    QCOMPARE(job.quelle, "CRM");
    QCOMPARE(job.laeuftAbAm, QDateTime::fromString(row.value("laeuft_ab_am").toString(), Qt::ISODate));
    QCOMPARE(f.jobs.claims().size(), 1);
    QCOMPARE(f.jobs.claims().first().geraeteId, f.geraeteId);
    QCOMPARE(f.jobLog(), QStringList{"Waehlauftrag (Realtime) uebernommen: Erika Mustermann"});
    QCOMPARE(f.manager->wartenAufStart(), QList<QUuid>{job.id});

    // Any later trigger for the handled job does nothing.
    QVERIFY(f.process(job.id, "Nachladen"));
    QCOMPARE(f.claimRequests(), 1);
    QCOMPARE(f.started.size(), 1);
}

void TestWaehlauftragManager::startTimeout_data()
{
    QTest::addColumn<int>("settleAfterSeconds"); // -1: never

    QTest::newRow("never settled") << -1;
    QTest::newRow("settled at 29 s") << 29;
}

// WHEN the phone does not settle a start within 30 s THEN the manager reports it given up.
void TestWaehlauftragManager::startTimeout()
{
    QFETCH(int, settleAfterSeconds);
    WaehlauftragFixture f;
    const QJsonObject row = f.newJob(600);
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);
    QVERIFY(f.process(id));
    QCOMPARE(f.started.size(), 1);

    if (settleAfterSeconds >= 0) {
        f.clock.advance(std::chrono::seconds(settleAfterSeconds));
        QVERIFY(f.manager->finishStart(id));
        f.manager->reportFehlgeschlagen(id, "SIP: 503");
        QTRY_COMPARE(f.jobs.reports().size(), 1);
    }
    f.clock.advance(30s);
    QCoreApplication::processEvents();
    if (settleAfterSeconds < 0) {
        QTRY_COMPARE(f.jobs.reports().size(), 1);
        QCOMPARE(f.jobs.reports().first().status, "abgebrochen");
        QCOMPARE(f.jobs.reports().first().fehler, "Anruf wurde nicht gestartet");
        QTRY_COMPARE(f.jobLog().last(), "Waehlauftrag: abgebrochen gemeldet");
    } else {
        QCOMPARE(f.jobs.reports().first().status, "fehlgeschlagen");
    }
    // The start is settled either way; nothing more goes out.
    QVERIFY(!f.manager->finishStart(id));
    QVERIFY(f.manager->wartenAufStart().isEmpty());
    QCOMPARE(f.clock.pendingTasks(), 0);
    QCOMPARE(f.statusRequests(), 1);
}

void TestWaehlauftragManager::reportsReachServiceOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusal"); // HTTP status of the service's answer; 0: accepted
    QTest::addColumn<QByteArray>("refusalBody");
    QTest::addColumn<QString>("expectedFehler"); // null: no "p_fehler"
    QTest::addColumn<QString>("expectedLog");

    const QString lang = QString(150, u'e');
    QTest::newRow("gestartet") << int(WaehlauftragStatus::Gestartet) << QString() << 0 << QByteArray() << QString()
                               << "Waehlauftrag: gestartet gemeldet";
    QTest::newRow("fehlgeschlagen cut to 200")
        << int(WaehlauftragStatus::Fehlgeschlagen) << QString(250, u'f') << 0 << QByteArray() << QString(200, u'f')
        << "Waehlauftrag: fehlgeschlagen gemeldet";
    // clang-format off
    QTest::newRow("abgebrochen") << int(WaehlauftragStatus::Abgebrochen) << "Nutzer hat abgelehnt" << 0 << QByteArray()
                                 << "Nutzer hat abgelehnt" << "Waehlauftrag: abgebrochen gemeldet";
    // clang-format on
    QTest::newRow("refused with 409") << int(WaehlauftragStatus::Gestartet) << QString() << 409
                                      << message("Statuswechsel nicht erlaubt") << QString()
                                      << "Waehlauftrag: gestartet nicht mehr moeglich";
    // clang-format off
    QTest::newRow("refused otherwise, error text cut to 80")
        << int(WaehlauftragStatus::Abgebrochen) << "x" << 422 << message(lang) << "x"
        << "Waehlauftrag: Status abgebrochen konnte nicht gemeldet werden (" + QString(80, u'e') + ")";
    // clang-format on
    QTest::newRow("server failure")
        << int(WaehlauftragStatus::Gestartet) << QString() << 500 << QByteArray() << QString()
        << "Waehlauftrag: Status gestartet konnte nicht gemeldet werden (Zelvano ist gerade nicht erreichbar - "
           "bitte spaeter erneut versuchen.)";
}

// WHEN the phone reports a settled start THEN exactly one status call goes out, its text cut
// to 200 characters, and its outcome is logged; a refused report is not repeated.
void TestWaehlauftragManager::reportsReachServiceOnce()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, refusal);
    QFETCH(QByteArray, refusalBody);
    QFETCH(QString, expectedFehler);
    QFETCH(QString, expectedLog);

    WaehlauftragFixture f;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);
    QVERIFY(f.process(id));
    QVERIFY(f.manager->finishStart(id));
    if (refusal) f.service.failNext(FakeDialJobs::statusPath, refusal, refusalBody);

    bool done = false;
    auto finished = [&done] { done = true; };
    switch (WaehlauftragStatus(status)) {
    case WaehlauftragStatus::Gestartet: f.manager->reportGestartet(id, finished); break;
    case WaehlauftragStatus::Fehlgeschlagen: f.manager->reportFehlgeschlagen(id, text, finished); break;
    case WaehlauftragStatus::Abgebrochen: f.manager->reportAbgebrochen(id, text, finished); break;
    }
    QTRY_VERIFY(done);
    QCOMPARE(f.jobLog().last(), expectedLog);
    QCOMPARE(f.statusRequests(), 1);

    const QJsonObject body = f.service.lastRequest(FakeDialJobs::statusPath).json();
    QCOMPARE(body.value("p_status").toString(), wireText(WaehlauftragStatus(status)));
    QCOMPARE(body.contains("p_fehler"), !expectedFehler.isNull());
    QCOMPARE(body.value("p_fehler").toString(), expectedFehler);
    QCOMPARE(f.jobs.reports().size(), refusal ? 0 : 1);
    if (!refusal) QCOMPARE(f.jobs.status(row.value("id").toString()), wireText(WaehlauftragStatus(status)));

    // Nothing else follows: not a repetition, not the start time-out.
    f.clock.advance(WaehlauftragManager::startTimeout);
    QCoreApplication::processEvents();
    QCOMPARE(f.statusRequests(), 1);
}

void TestWaehlauftragManager::claimAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("report"); // "status: text"; empty: none
    QTest::addColumn<QStringList>("expectedLog");

    QTest::newRow("claimed by another device")
        << "lost" << QString() << QStringList{"Waehlauftrag (Realtime): anderes Geraet bzw. beansprucht"};
    // clang-format off
    QTest::newRow("undialable number")
        << "letters" << "fehlgeschlagen: Zielnummer nicht waehlbar"
        << QStringList{"Waehlauftrag (Realtime): Auftrag unbrauchbar (Zielnummer nicht waehlbar)",
                       "Waehlauftrag: fehlgeschlagen gemeldet"};
    QTest::newRow("identifier with braces")
        << "braces" << "fehlgeschlagen: Zielnummer nicht waehlbar"
        << QStringList{"Waehlauftrag (Realtime): Auftrag unbrauchbar (keine gueltige ID)",
                       "Waehlauftrag: fehlgeschlagen gemeldet"};
    QTest::newRow("another job's row")
        << "foreign" << "fehlgeschlagen: Zielnummer nicht waehlbar"
        << QStringList{"Waehlauftrag (Realtime): Auftrag unbrauchbar (fremde ID)", "Waehlauftrag: fehlgeschlagen gemeldet"};
    QTest::newRow("won without row") << "no row" << "fehlgeschlagen: Zielnummer nicht waehlbar"
                                     << QStringList{"Waehlauftrag (Realtime): Antwort ohne Auftrag",
                                                    "Waehlauftrag: fehlgeschlagen gemeldet"};
    QTest::newRow("started already") << "started" << QString() << QStringList{};
    QTest::newRow("device busy at the answer")
        << "busy" << "abgebrochen: Geraet belegt" << QStringList{"Waehlauftrag: abgebrochen gemeldet"};
    // clang-format on
}

// WHEN a claim is answered with anything but a usable won job THEN the phone gets nothing,
// the service is told why where the claim was won, and the job counts as handled.
void TestWaehlauftragManager::claimAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, report);
    QFETCH(QStringList, expectedLog);

    WaehlauftragFixture f;
    QJsonObject row = f.newJob();
    const QString id = row.value("id").toString();
    if (kind == "lost") row.insert("status", "beansprucht");
    if (kind == "letters") row.insert("ziel_nummer_kanonisch", "Zentrale");
    f.jobs.seed(row);

    // Answers the fake's claim function would not give: the row changed on the way.
    const QString realRpc = "telefonie_waehlauftrag_beanspruchen";
    auto claimAnd = [&f, id](std::function<void(QJsonObject &)> change) {
        return [&f, id, change](const FakeRequest &) {
            QJsonObject stored = *f.jobs.row(id);
            stored.insert("status", "beansprucht");
            f.jobs.seed(stored);
            QJsonObject answer{{"gewonnen", true}, {"status", "beansprucht"}, {"auftrag", stored}};
            change(answer);
            return FakeResponse::json(200, answer);
        };
    };
    if (kind == "braces")
        f.service.setRpc(realRpc, claimAnd([id](QJsonObject &a) {
                             QJsonObject r = a.value("auftrag").toObject();
                             r.insert("id", "{" + id + "}");
                             a.insert("auftrag", r);
                         }));
    if (kind == "foreign")
        f.service.setRpc(realRpc, claimAnd([](QJsonObject &a) {
                             QJsonObject r = a.value("auftrag").toObject();
                             r.insert("id", QUuid::createUuid().toString(QUuid::WithoutBraces));
                             a.insert("auftrag", r);
                         }));
    if (kind == "no row") f.service.setRpc(realRpc, claimAnd([](QJsonObject &a) { a.remove("auftrag"); }));
    if (kind == "started") f.service.setRpc(realRpc, claimAnd([](QJsonObject &a) { a.insert("status", "gestartet"); }));
    if (kind == "busy")
        QObject::connect(&f.service, &testsupport::FakeService::requestReceived, &f.service, [&f](const QString &path) {
            if (path == FakeDialJobs::claimPath) f.kannWaehlen = false;
        });

    QVERIFY(f.process(f.idOf(row)));
    QVERIFY(f.started.isEmpty());
    QVERIFY(f.manager->wartenAufStart().isEmpty());
    QCOMPARE(f.jobLog(), expectedLog);
    if (report.isEmpty()) {
        QCOMPARE(f.statusRequests(), 0);
    } else {
        QCOMPARE(f.jobs.reports().size(), 1);
        const FakeDialJobs::Report sent = f.jobs.reports().first();
        QCOMPARE(sent.status + ": " + sent.fehler.value_or("-"), report);
    }
    // Handled: a second trigger claims nothing.
    f.kannWaehlen = true;
    QVERIFY(f.process(f.idOf(row), "Nachladen"));
    QCOMPARE(f.claimRequests(), 1);
    QCOMPARE(f.clock.pendingTasks(), 0);
}

void TestWaehlauftragManager::claimRefusals_data()
{
    QTest::addColumn<QList<int>>("refusals"); // statuses of the claim answers before the fake's own
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("reprovisionReady");
    QTest::addColumn<int>("expectedClaims");
    QTest::addColumn<int>("expectedReprovisions");
    QTest::addColumn<int>("expectedStarts");
    QTest::addColumn<QString>("expectedLastLog");
    QTest::addColumn<bool>("handled");

    const QString unknown = "Geraet ist nicht zur Nebenstelle registriert";
    QTest::newRow("403 unknown device, re-provisioned, repeated")
        << QList<int>{403} << unknown << true << 2 << 1 << 1 << "Waehlauftrag (Realtime) uebernommen: Erika Mustermann"
        << true;
    QTest::newRow("403 unknown device twice")
        << QList<int>{403, 403} << unknown << true << 2 << 1 << 0 << "Waehlauftrag abgelehnt (403): " + unknown << true;
    QTest::newRow("403 unknown device, provisioned moments ago")
        << QList<int>{403} << unknown << false << 1 << 1 << 0 << "Waehlauftrag abgelehnt (403): " + unknown << true;
    QTest::newRow("403 other message") << QList<int>{403} << "Kein Zugriff" << true << 1 << 0 << 0
                                       << "Waehlauftrag abgelehnt (403): Kein Zugriff" << true;
    QTest::newRow("404") << QList<int>{404} << "Waehlauftrag nicht gefunden" << true << 1 << 0 << 0
                         << "Waehlauftrag abgelehnt (404): Waehlauftrag nicht gefunden" << true;
    QTest::newRow("409") << QList<int>{409} << "schon vergeben" << true << 1 << 0 << 0
                         << "Waehlauftrag abgelehnt (409): schon vergeben" << true;
    QTest::newRow("500 leaves the job new") << QList<int>{500} << "boom" << true << 1 << 0 << 0
                                            << "Waehlauftrag (Realtime): Server nicht erreichbar (Zelvano ist gerade "
                                               "nicht erreichbar - bitte spaeter erneut "
                                               "versuchen.)"
                                            << false;
}

// WHEN the service refuses a claim THEN an unknown device is provisioned again once and the
// claim repeated once; other refusals are final; a server failure leaves the job new.
void TestWaehlauftragManager::claimRefusals()
{
    QFETCH(QList<int>, refusals);
    QFETCH(QString, message);
    QFETCH(bool, reprovisionReady);
    QFETCH(int, expectedClaims);
    QFETCH(int, expectedReprovisions);
    QFETCH(int, expectedStarts);
    QFETCH(QString, expectedLastLog);
    QFETCH(bool, handled);

    WaehlauftragFixture f;
    f.reprovisionReady = reprovisionReady;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    for (int status : refusals) f.service.failNext(FakeDialJobs::claimPath, status, ::message(message));

    QVERIFY(f.process(f.idOf(row)));
    QCOMPARE(f.claimRequests(), expectedClaims);
    QCOMPARE(f.reprovisionGruende.size(), expectedReprovisions);
    if (expectedReprovisions) QCOMPARE(f.reprovisionGruende.first(), "Waehlauftrag 403");
    QCOMPARE(f.started.size(), expectedStarts);
    QCOMPARE(f.jobLog().last(), expectedLastLog);
    if (expectedReprovisions)
        QCOMPARE(f.jobLog().first(), "Waehlauftrag (Realtime): Geraet unbekannt, registriere neu");

    // The next trigger claims again only when the job was not handled.
    f.service.clearRequests();
    QVERIFY(f.process(f.idOf(row), "Nachladen"));
    QCOMPARE(f.claimRequests(), handled ? 0 : 1);
    if (!handled) QCOMPARE(f.started.size(), 1);
}

// WHEN a job was handled 599 s ago THEN it is ignored; from 600 s on it counts as new.
void TestWaehlauftragManager::handledJobsAreRememberedFor600s()
{
    WaehlauftragFixture f;
    QJsonObject row = f.newJob(3600);
    row.insert("status", "beansprucht");
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);
    QVERIFY(f.process(id));
    QCOMPARE(f.claimRequests(), 1);

    row.insert("status", "offen");
    f.jobs.seed(row);
    f.clock.advance(599s);
    QVERIFY(f.process(id));
    QCOMPARE(f.claimRequests(), 1);
    f.clock.advance(1s);
    QVERIFY(f.process(id));
    QCOMPARE(f.claimRequests(), 2);
    QCOMPARE(f.started.size(), 1);
}

// WHEN a second trigger comes while the claim is in flight THEN it does nothing, not even log.
void TestWaehlauftragManager::secondTriggerWhileClaimInFlightDoesNothing()
{
    WaehlauftragFixture f;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);
    f.service.stallNext(FakeDialJobs::claimPath);
    bool firstDone = false;
    f.manager->process(id, "Realtime", false, false, [&] { firstDone = true; });
    QTRY_COMPARE(f.service.stalledCount(), 1);

    bool secondDone = false;
    f.manager->process(id, "Nachladen", false, false, [&] { secondDone = true; });
    QVERIFY(secondDone);
    QVERIFY(f.jobLog().isEmpty());

    f.service.releaseStalled();
    QTRY_VERIFY(firstDone);
    QCOMPARE(f.claimRequests(), 1);
    QCOMPARE(f.jobLog().size(), 1);
    QVERIFY(f.jobLog().first().startsWith("Waehlauftrag (Realtime): Server nicht erreichbar ("));
}

// WHEN the device cannot dial THEN a job is deferred and logged once per deferral of 60 s.
void TestWaehlauftragManager::deferredJobsLogOncePerDeferral()
{
    WaehlauftragFixture f;
    f.kannWaehlen = false;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);
    const QString line = "Waehlauftrag (Realtime) zurueckgestellt: Geraet ist belegt";

    QVERIFY(f.process(id));
    f.clock.advance(59s);
    QVERIFY(f.process(id));
    QCOMPARE(f.jobLog(), QStringList{line});
    f.clock.advance(1s);
    QVERIFY(f.process(id));
    QCOMPARE(f.jobLog(), (QStringList{line, line}));
    QCOMPARE(f.claimRequests(), 0);
}

// WHEN dialling becomes possible THEN jobs deferred less than 30 s ago are claimed; older ones
// are dropped; while the device still cannot dial nothing happens and nothing is dropped.
void TestWaehlauftragManager::retryDeferred()
{
    WaehlauftragFixture f;
    f.kannWaehlen = false;
    const QJsonObject old = f.newJob(600);
    const QJsonObject young = f.newJob(600);
    f.jobs.seed(old);
    f.jobs.seed(young);
    QVERIFY(f.process(f.idOf(old)));
    f.clock.advance(35s);
    QVERIFY(f.process(f.idOf(young)));
    f.clock.advance(10s);

    f.manager->retryDeferred();
    QCoreApplication::processEvents();
    QCOMPARE(f.claimRequests(), 0);

    f.kannWaehlen = true;
    f.manager->retryDeferred();
    QTRY_COMPARE(f.started.size(), 1);
    QCOMPARE(f.started.first().id, f.idOf(young));
    QCOMPARE(f.jobLog().last(), "Waehlauftrag (zurueckgestellt) uebernommen: Erika Mustermann");
    // The old one was dropped with the retry, not retried later.
    f.manager->retryDeferred();
    QCoreApplication::processEvents();
    QCOMPARE(f.claimRequests(), 1);
}

void TestWaehlauftragManager::backgroundNotificationWait_data()
{
    QTest::addColumn<int>("expiresInMs");    // INT_MIN: no expiry
    QTest::addColumn<int>("expectedWaitMs"); // -1: no notification

    QTest::newRow("no expiry") << INT_MIN << 35000;
    QTest::newRow("expired 10 s ago") << -10000 << -1;
    QTest::newRow("expires in 0.5 s") << 500 << 5500;
}

// WHEN a job comes up while the application is not active THEN it is read and announced by a
// notification that goes when the job's expiry (or 30 s) plus 5 s has passed.
void TestWaehlauftragManager::backgroundNotificationWait()
{
    QFETCH(int, expiresInMs);
    QFETCH(int, expectedWaitMs);
    WaehlauftragFixture f;
    f.aktiv = false;
    QJsonObject row = f.newJob();
    if (expiresInMs == INT_MIN)
        row.remove("laeuft_ab_am");
    else
        row.insert("laeuft_ab_am", f.clock.now().addMSecs(expiresInMs).toString(Qt::ISODateWithMs));
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);

    QVERIFY(f.process(id));
    QCOMPARE(f.claimRequests(), 0);
    QCOMPARE(f.service.lastRequest(FakeDialJobs::readPath).query().queryItemValue("id"),
             "eq." + row.value("id").toString());
    if (expectedWaitMs < 0) {
        QVERIFY(f.mitteilungen.isEmpty());
        QVERIFY(f.manager->wartenAufTipp().isEmpty());
        QVERIFY(f.jobLog().isEmpty());
        QCOMPARE(f.clock.pendingTasks(), 0);
        return;
    }
    QCOMPARE(f.mitteilungen.size(), 1);
    QCOMPARE(f.mitteilungen.first().id, id);
    QCOMPARE(f.jobLog(), QStringList{"Waehlauftrag (Realtime) im Hintergrund: Mitteilung fuer Erika Mustermann"});
    QCOMPARE(f.manager->wartenAufTipp(), QList<QUuid>{id});

    f.clock.advance(std::chrono::milliseconds(expectedWaitMs - 1));
    QCoreApplication::processEvents();
    QVERIFY(f.entfernt.isEmpty());
    f.clock.advance(1ms);
    QTRY_COMPARE(f.entfernt, QList<QUuid>{id});
    QCOMPARE(f.jobLog().last(), "Waehlauftrag: Mitteilung abgelaufen");
    QVERIFY(f.manager->wartenAufTipp().isEmpty());
    // Still handled: the expired notification is not announced again.
    QVERIFY(f.process(id));
    QCOMPARE(f.mitteilungen.size(), 1);
}

void TestWaehlauftragManager::waitingJobTakenUp_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("claimed");

    QTest::newRow("notification tapped") << "tap" << true;
    QTest::newRow("application back in front") << "foreground" << true;
    QTest::newRow("another trigger while inactive") << "inactive" << false;
    QTest::newRow("tapped while the device is busy") << "busy" << false;
}

// WHEN a job waits for the tap THEN the tap or the foreground claims it and removes its
// notification; a trigger while still inactive leaves it waiting; taken up while busy it is
// deferred, and as its background read marked it handled, a retry does not claim it.
void TestWaehlauftragManager::waitingJobTakenUp()
{
    QFETCH(QString, how);
    QFETCH(bool, claimed);
    WaehlauftragFixture f;
    f.aktiv = false;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);
    QVERIFY(f.process(id));
    QCOMPARE(f.mitteilungen.size(), 1);

    bool done = false;
    auto finished = [&done] { done = true; };
    if (how == "tap") {
        f.manager->handleNotificationTap(id, finished);
    } else if (how == "foreground") {
        f.aktiv = true;
        f.manager->handleForeground(finished);
    } else if (how == "inactive") {
        f.manager->process(id, "Nachladen", false, false, finished);
    } else {
        f.kannWaehlen = false;
        f.manager->handleNotificationTap(id, finished);
    }
    QTRY_VERIFY(done);
    QCOMPARE(f.started.size(), claimed ? 1 : 0);
    QCOMPARE(f.claimRequests(), claimed ? 1 : 0);
    QCOMPARE(f.entfernt, how == "inactive" ? QList<QUuid>{} : QList<QUuid>{id});
    QCOMPARE(f.manager->wartenAufTipp().isEmpty(), how != "inactive");
    if (claimed)
        QCOMPARE(f.jobLog().last(), QString("Waehlauftrag (%1) uebernommen: Erika Mustermann")
                                        .arg(how == "tap" ? "Mitteilung" : "Vordergrund"));
    if (how == "busy") {
        QCOMPARE(f.jobLog().last(), "Waehlauftrag (Mitteilung) zurueckgestellt: Geraet ist belegt");
        f.kannWaehlen = true;
        f.aktiv = true;
        f.manager->retryDeferred();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(f.claimRequests(), 0);
    }
}

// WHEN the background read fails THEN the job stays new and the next trigger reads again; a
// row that is gone or undialable is handled without notification.
void TestWaehlauftragManager::backgroundReadFailures()
{
    WaehlauftragFixture f;
    f.aktiv = false;
    QJsonObject row = f.newJob();
    row.insert("ziel_nummer_kanonisch", "1");
    f.jobs.seed(row);
    const QUuid id = f.idOf(row);

    f.service.failNext(FakeDialJobs::readPath, 500);
    QVERIFY(f.process(id));
    QCOMPARE(f.jobLog().last(), "Waehlauftrag (Realtime): Lesen fehlgeschlagen (Zelvano ist gerade nicht erreichbar - "
                                "bitte spaeter erneut versuchen.)");
    QVERIFY(f.process(id, "Nachladen"));
    QCOMPARE(f.readRequests(), 2);
    QCOMPARE(f.jobLog().last(), "Waehlauftrag (Nachladen): nicht mehr offen oder Nummer nicht waehlbar");
    QVERIFY(f.mitteilungen.isEmpty());
    QVERIFY(f.process(id, "Nachladen"));
    QCOMPARE(f.readRequests(), 2);

    const QUuid gone = QUuid::createUuid();
    QVERIFY(f.process(gone));
    QCOMPARE(f.jobLog().last(), "Waehlauftrag (Realtime): nicht mehr offen oder Nummer nicht waehlbar");
}

// WHEN the session has ended at the service THEN the failure is logged without any token.
void TestWaehlauftragManager::noTokenInLog()
{
    WaehlauftragFixture f;
    const QJsonObject row = f.newJob();
    f.jobs.seed(row);
    const ZelvanoSession session = *f.sessions.session;
    f.service.expireAllAccessTokens();
    f.service.revokeRefreshTokens();
    QVERIFY(f.process(f.idOf(row)));
    QCOMPARE(f.jobLog(), QStringList{"Waehlauftrag (Realtime): Server nicht erreichbar (Die Zelvano-Anmeldung ist "
                                     "abgelaufen - bitte neu anmelden.)"});
    for (const QString &line : std::as_const(f.log)) {
        QVERIFY2(!line.contains(session.accessToken), qPrintable(line));
        QVERIFY2(!line.contains(session.refreshToken), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestWaehlauftragManager)
#include "tst_waehlauftrag_manager.moc"
