// The dial-job starter on its own: a scripted phone (registration, line, placed calls) and a
// scripted manager (the jobs it waits for, the reports it gets), in virtual time.

#include "virtual_clock.h"

#include "core/waehlauftrag_starter.h"

#include <QtTest>

using namespace kavoro;
using testsupport::VirtualClock;

namespace {

struct Report {
    QUuid id;
    WaehlauftragStatus status;
    QString text;
    bool operator==(const Report &) const = default;
};

// How the phone answers a job's call.
enum class Outcome { Placed, Refused, HoldFailed };

class FakePhone : public WaehlauftragStarter::Phone {
public:
    std::optional<int32_t> account() const override { return konto; }
    RegistrationState registration() const override { return state; }
    bool hasCalls() const override { return !placed.isEmpty(); }
    bool canPlaceCall() const override
    {
        return state.kind() == RegistrationState::Case::Registered && placed.size() < lineCapacity;
    }
    void placeCall(const Waehlauftrag &auftrag) override
    {
        switch (outcome) {
        case Outcome::Placed:
            placed.append(auftrag.id);
            starter->callPlaced(qint32(100 + placed.size()), auftrag.id);
            break;
        case Outcome::Refused: starter->startFailed(auftrag.id, "503 Service Unavailable", "503"); break;
        case Outcome::HoldFailed: starter->startFailed(auftrag.id, "Halten fehlgeschlagen", std::nullopt); break;
        }
    }
    void triggerRegistration(int32_t acc) override
    {
        triggered.append(acc);
        state = RegistrationState::registering();
    }
    void showMainWindow() override { ++windowShown; }
    void log(const QString &line) override { lines.append(line); }

    WaehlauftragStarter *starter = nullptr;
    std::optional<int32_t> konto = 7;
    RegistrationState state = RegistrationState::unregistered();
    int lineCapacity = 10;
    Outcome outcome = Outcome::Placed;
    QList<QUuid> placed;
    QList<int32_t> triggered;
    int windowShown = 0;
    QStringList lines;
};

// Waits for the start of every job handed over; finishStart settles a job once.
class FakeManager : public WaehlauftragStarter::Manager {
public:
    bool waitsForStart(const QUuid &id) const override { return waiting.contains(id); }
    bool finishStart(const QUuid &id) override { return waiting.remove(id); }
    void report(const QUuid &id, WaehlauftragStatus status, const QString &text) override
    {
        reports.append({id, status, status == WaehlauftragStatus::Gestartet ? QString() : text});
    }
    QSet<QUuid> waiting;
    QList<Report> reports;
};

struct Rig {
    Rig() { phone.starter = &starter; }

    Waehlauftrag job(const QString &number = "+4930111")
    {
        Waehlauftrag auftrag;
        auftrag.id = QUuid::createUuid();
        auftrag.zielNummer = number;
        manager.waiting.insert(auftrag.id);
        return auftrag;
    }
    // Reports are posted: they arrive once the work at hand is done.
    void settle() { QCoreApplication::processEvents(); }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }

    VirtualClock clock;
    FakePhone phone;
    FakeManager manager;
    WaehlauftragStarter starter{phone, manager, clock};
};

const QString kFrist = QStringLiteral("SIP-Registrierung nicht innerhalb von 20 s");

} // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Report)

class WaehlauftragStarterTest : public QObject {
    Q_OBJECT
private slots:
    // WHEN a job arrives while the line is registered THEN its call is placed at once, the
    // window comes forward, and "gestartet" is reported after the work at hand.
    void registeredLineStartsAtOnce()
    {
        Rig r;
        r.phone.state = RegistrationState::registered();
        const Waehlauftrag auftrag = r.job();
        r.starter.start(auftrag);
        QCOMPARE(r.phone.placed, QList<QUuid>{auftrag.id});
        QCOMPARE(r.phone.windowShown, 1);
        QVERIFY(r.manager.reports.isEmpty());
        r.settle();
        QCOMPARE(r.manager.reports, (QList<Report>{{auftrag.id, WaehlauftragStatus::Gestartet, {}}}));
        QVERIFY(!r.starter.vorbelegung());
        QVERIFY(r.phone.triggered.isEmpty());
    }

    void waitingJobsStartWhenTheRegistrationComes_data()
    {
        QTest::addColumn<int>("lineCapacity");
        QTest::addColumn<int>("started");
        QTest::newRow("line free for all") << 10 << 3;
        QTest::newRow("line busy after the first") << 1 << 1;
    }

    // WHEN jobs arrive before the registration THEN they wait in order under one registration
    // attempt; when it comes, each starts in turn while the line can take it, the others are
    // reported as cancelled ("Geraet belegt"), and the deadline no longer fires.
    void waitingJobsStartWhenTheRegistrationComes()
    {
        QFETCH(int, lineCapacity);
        QFETCH(int, started);
        Rig r;
        r.phone.lineCapacity = lineCapacity;
        const QList<Waehlauftrag> jobs{r.job("+4930111"), r.job("+4930222"), r.job("+4930333")};
        for (const Waehlauftrag &auftrag : jobs) {
            r.starter.start(auftrag);
            r.advance(std::chrono::seconds(1));
        }
        QCOMPARE(r.starter.wartende().size(), 3);
        for (int i = 0; i < 3; ++i) QCOMPARE(r.starter.wartende().at(i).id, jobs.at(i).id);
        QCOMPARE(r.phone.triggered, QList<int32_t>{7});
        QVERIFY(r.phone.placed.isEmpty());
        QVERIFY(r.starter.vorbelegung());
        QVERIFY(r.starter.vorbelegung()->automatisch);
        QVERIFY(!r.starter.canStart());

        r.phone.state = RegistrationState::registered();
        r.starter.registrationSucceeded();
        r.settle();
        QVERIFY(r.starter.wartende().isEmpty());
        QList<QUuid> expectedPlaced;
        QList<Report> expectedReports;
        for (int i = 0; i < 3; ++i) {
            if (i < started) {
                expectedPlaced.append(jobs.at(i).id);
                expectedReports.append({jobs.at(i).id, WaehlauftragStatus::Gestartet, {}});
            } else {
                expectedReports.append({jobs.at(i).id, WaehlauftragStatus::Abgebrochen, "Geraet belegt"});
            }
        }
        QCOMPARE(r.phone.placed, expectedPlaced);
        QCOMPARE(r.manager.reports, expectedReports);

        r.advance(WaehlauftragStarter::registrierungTimeout);
        QCOMPARE(r.manager.reports.size(), 3);
        QCOMPARE(r.phone.triggered.size(), 1);
    }

    // WHEN no registration comes within the deadline (a later job does not extend it) THEN
    // every waiting job is reported failed once, and the card stays, no longer automatic,
    // for the user to start by hand.
    void deadlineAbandonsTheWaitingJobsAndKeepsTheCard()
    {
        Rig r;
        const Waehlauftrag first = r.job("+4930111");
        r.starter.start(first);
        r.advance(std::chrono::seconds(10));
        const Waehlauftrag second = r.job("+4930222");
        r.starter.start(second);
        r.advance(std::chrono::seconds(9));
        QVERIFY(r.manager.reports.isEmpty());

        r.advance(std::chrono::seconds(1));
        QCOMPARE(r.manager.reports, (QList<Report>{{first.id, WaehlauftragStatus::Fehlgeschlagen, kFrist},
                                                   {second.id, WaehlauftragStatus::Fehlgeschlagen, kFrist}}));
        QVERIFY(r.starter.wartende().isEmpty());
        QVERIFY(r.starter.vorbelegung());
        QCOMPARE(r.starter.vorbelegung()->auftrag.id, second.id);
        QVERIFY(!r.starter.vorbelegung()->automatisch);
        QVERIFY(r.starter.vorbelegung()->hinweis.contains(kFrist));

        // A registration that comes afterwards starts nothing by itself.
        r.phone.state = RegistrationState::registered();
        r.starter.registrationSucceeded();
        r.advance(WaehlauftragStarter::registrierungTimeout);
        QVERIFY(r.phone.placed.isEmpty());
        QCOMPARE(r.manager.reports.size(), 2);
    }

    // WHEN the registration fails while a job waits THEN the card says so and the
    // registration is tried again once after the retry interval, however often it failed.
    void failedRegistrationIsRetried()
    {
        Rig r;
        const Waehlauftrag auftrag = r.job();
        r.starter.start(auftrag);
        QCOMPARE(r.phone.triggered.size(), 1);
        r.phone.state = RegistrationState::failed(503, "Service Unavailable");
        r.starter.registrationFailed(503, "Service Unavailable");
        r.starter.registrationFailed(503, "Service Unavailable");
        QVERIFY(r.starter.vorbelegung()->automatisch);
        QCOMPARE(r.starter.vorbelegung()->hinweis,
                 QStringLiteral("Registrierung fehlgeschlagen (503 Service Unavailable), neuer Versuch ..."));

        r.advance(WaehlauftragStarter::registrierungRetry - std::chrono::milliseconds(1));
        QCOMPARE(r.phone.triggered.size(), 1);
        r.advance(std::chrono::milliseconds(1));
        QCOMPARE(r.phone.triggered, (QList<int32_t>{7, 7}));
        QVERIFY(r.manager.reports.isEmpty());

        // Once the job has gone, a failure schedules no retry.
        r.starter.abandon("SIP-Konto entfernt", false);
        r.starter.registrationFailed(503, "Service Unavailable");
        r.advance(WaehlauftragStarter::registrierungRetry);
        QCOMPARE(r.phone.triggered.size(), 2);
        QVERIFY(!r.starter.vorbelegung());
    }

    void startFailuresAreReported_data()
    {
        QTest::addColumn<int>("lineCapacity");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<Report>("report");
        QTest::addColumn<bool>("cardAutomatic");
        QTest::addColumn<QString>("cardText");
        const Report failed{{}, WaehlauftragStatus::Fehlgeschlagen, "503 Service Unavailable"};
        QTest::newRow("call refused") << 10 << Outcome::Refused << failed << false
                                      << "Anruf konnte nicht gestartet werden (503)";
        QTest::newRow("line busy") << 0 << Outcome::Placed
                                   << Report{{}, WaehlauftragStatus::Abgebrochen, "Geraet belegt"} << false
                                   << "Anruf konnte nicht gestartet werden (Geraet belegt)";
        // The card is left as it was when holding the first call failed.
        QTest::newRow("hold failed") << 10 << Outcome::HoldFailed
                                     << Report{{}, WaehlauftragStatus::Fehlgeschlagen, "Halten fehlgeschlagen"} << true
                                     << "Wartet auf die SIP-Registrierung";
    }

    // WHEN a waiting job's start fails once the registration has come THEN it is reported
    // once, and the card says why unless it was left alone.
    void startFailuresAreReported()
    {
        QFETCH(int, lineCapacity);
        QFETCH(Outcome, outcome);
        QFETCH(Report, report);
        QFETCH(bool, cardAutomatic);
        QFETCH(QString, cardText);
        Rig r;
        r.phone.lineCapacity = lineCapacity;
        r.phone.outcome = outcome;
        const Waehlauftrag auftrag = r.job();
        r.starter.start(auftrag);
        r.phone.state = RegistrationState::registered();
        r.starter.registrationSucceeded();
        r.settle();
        report.id = auftrag.id;
        QCOMPARE(r.manager.reports, QList<Report>{report});
        QVERIFY(r.starter.vorbelegung());
        QCOMPARE(r.starter.vorbelegung()->automatisch, cardAutomatic);
        QVERIFY2(r.starter.vorbelegung()->hinweis.startsWith(cardText), qPrintable(r.starter.vorbelegung()->hinweis));
    }

    // WHEN the phone has no SIP account THEN the job fails at once without waiting or
    // bringing the window forward.
    void withoutAccountTheJobFails()
    {
        Rig r;
        r.phone.konto.reset();
        const Waehlauftrag auftrag = r.job();
        QVERIFY(!r.starter.canStart());
        r.starter.start(auftrag);
        r.settle();
        QCOMPARE(r.manager.reports,
                 (QList<Report>{{auftrag.id, WaehlauftragStatus::Fehlgeschlagen, "Kein SIP-Konto"}}));
        QVERIFY(r.starter.wartende().isEmpty());
        QCOMPARE(r.phone.windowShown, 0);
        QVERIFY(r.phone.triggered.isEmpty());
    }

    // WHEN a job's start is settled, and later its call ends, it is discarded or abandoned
    // THEN the job is still reported only once.
    void eachJobIsReportedOnce()
    {
        Rig r;
        const Waehlauftrag placed = r.job("+4930111");
        const Waehlauftrag discarded = r.job("+4930222");
        r.phone.state = RegistrationState::registered();
        r.starter.start(placed);
        r.phone.state = RegistrationState::unregistered();
        r.starter.start(discarded);
        r.starter.discardVorbelegung();
        r.starter.callEnded(101);
        r.starter.abandon("SIP-Konto entfernt", false);
        r.starter.callEnded(101);
        r.settle();
        QCOMPARE(r.manager.reports,
                 (QList<Report>{{placed.id, WaehlauftragStatus::Gestartet, {}},
                                {discarded.id, WaehlauftragStatus::Abgebrochen, "Vom Nutzer verworfen"}}));
    }

    void cardButtonCall_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("placedAsJob");
        QTest::newRow("registered: the waiting job starts") << true << true;
        QTest::newRow("not registered: dialled as the user's own call") << false << false;
    }

    // WHEN "Anrufen" is pressed on the card of a waiting job THEN the job starts once the line
    // is registered; otherwise the number is handed back to be dialled as the user's own call,
    // the card goes and the job keeps waiting.
    void cardButtonCall()
    {
        QFETCH(bool, registered);
        QFETCH(bool, placedAsJob);
        Rig r;
        const Waehlauftrag auftrag = r.job("+4930999");
        r.starter.start(auftrag);
        if (registered) r.phone.state = RegistrationState::registered();
        const std::optional<QString> own = r.starter.callVorbelegung();
        QCOMPARE(own.has_value(), !placedAsJob);
        QCOMPARE(r.phone.placed.size(), placedAsJob ? 1 : 0);
        QVERIFY(!r.starter.vorbelegung());
        QCOMPARE(r.starter.wartende().size(), placedAsJob ? 0 : 1);
        if (own) QCOMPARE(*own, QStringLiteral("+4930999"));
    }
};

QTEST_GUILESS_MAIN(WaehlauftragStarterTest)
#include "tst_waehlauftrag_starter.moc"
