// The presence manager against the fake service over HTTPS: reading and setting each status,
// the request body, the error texts, and answers that arrive after the extension changed.

#include "await_result.h"
#include "fake_features.h"

#include "features/praesenz_manager.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace kavoro;
using testsupport::FakeRequest;
using testsupport::FakeResponse;
using testsupport::FeatureFixture;

// Lets the enum travel through the data tables, where addColumn and QFETCH handle it by metatype.
// The macro has to stand at global scope, so it cannot move into the anonymous namespace below.
Q_DECLARE_METATYPE(kavoro::PraesenzStatus)

namespace {

// Full request paths, for looking up, failing or stalling requests. seedRows and setRpc take the
// bare table or function name instead.
const QString kTable = QStringLiteral("/rest/v1/softphone_praesenz");
const QString kRpc = QStringLiteral("/rest/v1/rpc/softphone_praesenz_setzen");

// An invalid variant stands for "no value". An empty string is a valid variant and gives an
// engaged optional holding "", so a missing text and an empty one stay apart.
std::optional<QString> opt(const QVariant &value)
{
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

// The empty string stands for "no date". The format reads texts with and without fractions of a
// second, and the result is in UTC: 2026-12-24T00:00:00+01:00 becomes 2026-12-23T23:00:00Z.
std::optional<QDateTime> date(const QString &iso)
{
    if (iso.isEmpty()) return std::nullopt;
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

// Waits for the answer of an operation that reports through a callback.
struct Answer {
    std::function<void(bool)> callback()
    {
        // Copies the shared pointer instead of capturing the Answer itself, so a callback that
        // comes after the test function has returned still writes into live memory.
        return [state = state](bool ok) { *state = ok; };
    }
    // Polls in steps of 10 ms for up to 10 seconds; qWait runs the event loop, without which no
    // reply would be handled. It returns false on timeout, so tests verify it before they call
    // state->value(), which throws on an empty optional.
    bool wait()
    {
        QDeadlineTimer deadline(10000);
        while (!state->has_value() && !deadline.hasExpired()) QTest::qWait(10);
        return state->has_value();
    }
    // Empty until the callback runs, then true or false, which keeps "not answered" apart from
    // "answered with a failure".
    std::shared_ptr<std::optional<bool>> state = std::make_shared<std::optional<bool>>();
};

} // namespace

// QtTest runs init and cleanup around each data row, so a row starts with a new service, account
// and manager. A slot ending in _data fills the table for the slot of the same name without that
// ending.
class TestPraesenz : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadReadsEachStatus_data();
    void loadReadsEachStatus();
    void setSendsAndAppliesEachStatus_data();
    void setSendsAndAppliesEachStatus();
    void setAppliesTheAnswer_data();
    void setAppliesTheAnswer();
    void failuresShowTheirText_data();
    void failuresShowTheirText();
    void errorTextRules_data();
    void errorTextRules();
    void extensionChangeDropsTheOldAnswersAndLoadsAtOnce();
    void setWhileLoadingIsSentAndWins();
    void loadGivenUpByTheAccountIsNoError();
    void withoutExtensionNothingIsSent();

private:
    // Handles events until laedt() is false, for up to 10 seconds. It returns true at once when
    // nothing is running, so a test that has to see an operation start checks laedt() first.
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !manager_->laedt(); }, 10000);
    }

    std::unique_ptr<FeatureFixture> f_;
    // Declared after f_ and so destroyed before it, as the manager is built on the fixture's
    // account and clock.
    std::unique_ptr<PraesenzManager> manager_;
    // Comparing the whole list, or checking that it is empty, also shows that no further line was
    // logged.
    QStringList log_;
};

void TestPraesenz::init()
{
    f_ = std::make_unique<FeatureFixture>();
    QVERIFY(f_->service.isListening());
    // user-a, who signs in below, owns n1 and n2 but not fremd. The "other extension" refusal in
    // failuresShowTheirText rests on that.
    f_->service.seedRows("softphone_nebenstellen", QJsonArray{QJsonObject{{"id", "n1"}, {"owner_id", "user-a"}},
                                                              QJsonObject{{"id", "n2"}, {"owner_id", "user-a"}},
                                                              QJsonObject{{"id", "fremd"}, {"owner_id", "user-b"}}});
    f_->signIn("user-a");
    manager_ = std::make_unique<PraesenzManager>(f_->account, f_->clock);
    // One test object serves the whole run, so lines from the previous row would still be here and
    // break the log comparisons.
    log_.clear();
    manager_->setLog([this](const QString &line) { log_ << line; });
}

void TestPraesenz::cleanup()
{
    // The manager goes first because it was given the account and clock inside f_. QtTest calls
    // cleanup after a failed row too.
    manager_.reset();
    f_.reset();
}

void TestPraesenz::loadReadsEachStatus_data()
{
    QTest::addColumn<QJsonValue>("row");
    QTest::addColumn<PraesenzStatus>("status");
    QTest::addColumn<QString>("bis");
    QTest::addColumn<QVariant>("grund");
    QTest::addColumn<QString>("gesetztAm");

    // A null value leaves n1 without a row. That is a successful load with the defaults:
    // available, no end, no reason, no time of setting.
    QTest::newRow("no row") << QJsonValue() << PraesenzStatus::verfuegbar << "" << QVariant() << "";
    QTest::newRow("available") << QJsonValue(
                                      QJsonObject{{"status", "verfuegbar"}, {"gesetzt_am", "2026-12-16T09:00:00Z"}})
                               << PraesenzStatus::verfuegbar << "" << QVariant() << "2026-12-16T09:00:00Z";
    QTest::newRow("busy until noon") << QJsonValue(QJsonObject{{"status", "beschaeftigt"},
                                                               {"bis", "2026-12-16T12:00:00Z"},
                                                               {"grund", "Meeting"},
                                                               {"gesetzt_am", "2026-12-16T09:00:00.123Z"}})
                                     << PraesenzStatus::beschaeftigt << "2026-12-16T12:00:00Z" << QVariant("Meeting")
                                     << "2026-12-16T09:00:00.123Z";
    // An explicit null for bis and the missing keys grund and gesetzt_am read alike, as no value.
    QTest::newRow("unreachable, open-ended")
        << QJsonValue(QJsonObject{{"status", "nicht_erreichbar"}, {"bis", QJsonValue::Null}})
        << PraesenzStatus::nichtErreichbar << "" << QVariant() << "";
    // The fallback touches the status alone; the end and the reason of the row are still taken.
    QTest::newRow("unknown status reads as available")
        << QJsonValue(QJsonObject{{"status", "Urlaub"}, {"bis", "2026-12-24T00:00:00+01:00"}, {"grund", "weg"}})
        << PraesenzStatus::verfuegbar << "2026-12-23T23:00:00Z" << QVariant("weg") << "";
}

void TestPraesenz::loadReadsEachStatus()
{
    QFETCH(QJsonValue, row);
    // The busy row of n2 is a decoy: if the read were not limited to n1, the "no row" case would
    // come back busy instead of available.
    QJsonArray rows{QJsonObject{{"nebenstelle_id", "n2"}, {"status", "beschaeftigt"}}};
    if (row.isObject()) {
        QJsonObject object = row.toObject();
        object.insert("nebenstelle_id", "n1");
        rows.append(object);
    }
    f_->service.seedRows("softphone_praesenz", rows);
    // Moves the clock away from the time at which the manager was built, so the check of
    // aktualisiertAm() below needs the time of the load.
    f_->clock.advance(std::chrono::seconds(5));

    manager_->setNebenstelle(QStringLiteral("n1"));
    // Choosing an extension starts the load by itself, and laedt() is already true before the
    // event loop has run.
    QVERIFY(manager_->laedt());
    QVERIFY(waitIdle());

    // Compared as a list, so the order of the parameters counts as well as their values.
    const QList<QPair<QString, QString>> query{
        {"select", "status,bis,grund,gesetzt_am"}, {"nebenstelle_id", "eq.n1"}, {"limit", "1"}};
    QCOMPARE(f_->service.lastRequest(kTable).query().queryItems(QUrl::FullyDecoded), query);
    QFETCH(PraesenzStatus, status);
    QFETCH(QString, bis);
    QFETCH(QVariant, grund);
    QFETCH(QString, gesetztAm);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    QCOMPARE(manager_->praesenz(), (Praesenz{status, date(bis), opt(grund), date(gesetztAm)}));
    QCOMPARE(manager_->aktualisiertAm(), std::optional<QDateTime>(f_->clock.now()));
    QCOMPARE(manager_->fehler(), std::nullopt);
    QVERIFY(log_.isEmpty());
}

// bis and grund go into setPraesenz; sentBis and sentGrund are what the request has to carry and
// what the manager holds afterwards. An invalid variant in these two means that the key must be
// missing from the request.
void TestPraesenz::setSendsAndAppliesEachStatus_data()
{
    QTest::addColumn<PraesenzStatus>("status");
    QTest::addColumn<QString>("bis");
    QTest::addColumn<QVariant>("grund");
    QTest::addColumn<QVariant>("sentBis");
    QTest::addColumn<QVariant>("sentGrund");
    QTest::addColumn<QString>("logLine");

    const QString reason250 = QString(250, QLatin1Char('r'));
    // The 14:30 given here must not reach the service with this status. A reason may go with it,
    // as the line break row below shows.
    QTest::newRow("available ignores an end") << PraesenzStatus::verfuegbar << "2026-12-16T14:30:00Z" << QVariant()
                                              << QVariant() << QVariant() << "Praesenz: Verfuegbar";
    // date() has already turned the time into 14:30:00.750Z when the manager gets it. The fraction
    // is cut off; rounding would give 14:30:01.
    QTest::newRow("busy with an end in whole seconds")
        << PraesenzStatus::beschaeftigt << "2026-12-16T15:30:00.750+01:00" << QVariant("Termin")
        << QVariant("2026-12-16T14:30:00Z") << QVariant("Termin") << "Praesenz: Beschaeftigt";
    QTest::newRow("busy without an end") << PraesenzStatus::beschaeftigt << "" << QVariant() << QVariant() << QVariant()
                                         << "Praesenz: Beschaeftigt";
    // An end in the past is passed on as it is, not dropped or moved to the present.
    QTest::newRow("unreachable with an end in the past")
        << PraesenzStatus::nichtErreichbar << "2020-01-01T08:00:00Z" << QVariant() << QVariant("2020-01-01T08:00:00Z")
        << QVariant() << "Praesenz: Nicht erreichbar";
    // Blanks and tabs at the ends are trimmed; a reason that is empty after that counts as none.
    QTest::newRow("reason of blanks only") << PraesenzStatus::nichtErreichbar << "" << QVariant(" \t ") << QVariant()
                                           << QVariant() << "Praesenz: Nicht erreichbar";
    // Line breaks are not trimmed: the leading one stays while the blank at the end goes.
    // QString::trimmed() would remove both.
    QTest::newRow("reason keeps its line break") << PraesenzStatus::verfuegbar << "" << QVariant("\nzurueck ")
                                                 << QVariant() << QVariant("\nzurueck") << "Praesenz: Verfuegbar";
    // Trimming comes before the cut. The other way round, the first 200 characters would be the
    // blank and 199 letters, which leaves 199.
    QTest::newRow("long reason cut to 200") << PraesenzStatus::beschaeftigt << "" << QVariant(" " + reason250)
                                            << QVariant() << QVariant(reason250.left(200)) << "Praesenz: Beschaeftigt";
}

void TestPraesenz::setSendsAndAppliesEachStatus()
{
    QFETCH(PraesenzStatus, status);
    QFETCH(QString, bis);
    QFETCH(QVariant, grund);
    manager_->setNebenstelle(QStringLiteral("n1"));
    // The load started by the choice of extension has to end first; otherwise laedt() below could
    // be true because of it and not because of the set.
    QVERIFY(waitIdle());

    Answer answer;
    manager_->setPraesenz(status, date(bis), opt(grund), answer.callback());
    QVERIFY(manager_->laedt());
    QVERIFY(answer.wait());
    QCOMPARE(answer.state->value(), true);
    QVERIFY(!manager_->laedt());

    const QJsonObject body = f_->service.lastRequest(kRpc).json();
    QCOMPARE(body.value("_nebenstelle_id").toString(), QStringLiteral("n1"));
    QCOMPARE(body.value("_status").toString(), rawValue(status));
    QCOMPARE(body.value("_quelle").toString(), QStringLiteral("app"));
    QFETCH(QVariant, sentBis);
    QFETCH(QVariant, sentGrund);
    // contains() separates a missing key from a null one: null would read as an empty string, give
    // an engaged optional and fail against nullopt. The end is compared as text, so its form in
    // UTC without a fraction is checked too.
    QCOMPARE(body.contains("_bis") ? opt(body.value("_bis").toString()) : std::nullopt, opt(sentBis));
    QCOMPARE(body.contains("_grund") ? opt(body.value("_grund").toString()) : std::nullopt, opt(sentGrund));

    // The fake answers with what it stored.
    QCOMPARE(manager_->praesenz(), (Praesenz{status, sentBis.isValid() ? date(sentBis.toString()) : std::nullopt,
                                             opt(sentGrund), f_->clock.now()}));
    QCOMPARE(manager_->aktualisiertAm(), std::optional<QDateTime>(f_->clock.now()));
    // value(0) gives an empty string when nothing was logged, so the comparison fails instead of
    // reading past the list.
    QTEST(log_.value(0), "logLine");
    QCOMPARE(log_.size(), 1);

    // Read back from the service.
    manager_->load();
    QVERIFY(waitIdle());
    QCOMPARE(manager_->praesenz().status, status);
}

// The test asks for unreachable until 20:00 with the reason "egal". status, bis and grund are what
// the manager has to hold once the answer is applied.
void TestPraesenz::setAppliesTheAnswer_data()
{
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<PraesenzStatus>("status");
    QTest::addColumn<QString>("bis");
    QTest::addColumn<QVariant>("grund");
    // Without a presence in the answer the requested status stands, but the requested end and
    // reason are dropped.
    QTest::newRow("no presence in the answer")
        << QJsonValue(QJsonObject{}) << PraesenzStatus::nichtErreichbar << "" << QVariant();
    QTest::newRow("presence null") << QJsonValue(QJsonObject{{"praesenz", QJsonValue::Null}})
                                   << PraesenzStatus::nichtErreichbar << "" << QVariant();
    // A readable status in the answer wins over the requested one, and the end is the answer's
    // 18:00, not the 20:00 asked for.
    QTest::newRow("service chose another status")
        << QJsonValue(
               QJsonObject{{"praesenz", QJsonObject{{"status", "beschaeftigt"}, {"bis", "2026-12-16T18:00:00Z"}}}})
        << PraesenzStatus::beschaeftigt << "2026-12-16T18:00:00Z" << QVariant();
    // The requested status is kept here, whereas a load falls back to available. The reason still
    // comes from the answer.
    QTest::newRow("status that is no raw value")
        << QJsonValue(QJsonObject{{"praesenz", QJsonObject{{"status", "NICHT_ERREICHBAR"}, {"grund", "Urlaub"}}}})
        << PraesenzStatus::nichtErreichbar << "" << QVariant("Urlaub");
}

void TestPraesenz::setAppliesTheAnswer()
{
    QFETCH(QJsonValue, answer);
    // Replaces the fake's own function, so the answer is exactly the JSON of the row and nothing
    // is stored.
    f_->service.setRpc("softphone_praesenz_setzen",
                       [answer](const FakeRequest &) { return FakeResponse::json(200, answer); });
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitIdle());
    Answer done;
    manager_->setPraesenz(PraesenzStatus::nichtErreichbar, date("2026-12-16T20:00:00Z"), QStringLiteral("egal"),
                          done.callback());
    QVERIFY(done.wait());
    QCOMPARE(done.state->value(), true);
    QFETCH(PraesenzStatus, status);
    QFETCH(QString, bis);
    QFETCH(QVariant, grund);
    // No answer in the table carries gesetzt_am, so the manager has to fill in the time from its
    // clock. A load leaves it empty in that case.
    QCOMPARE(manager_->praesenz(), (Praesenz{status, date(bis), opt(grund), f_->clock.now()}));
}

// failure is a small code that the test takes apart: an HTTP status, optionally followed by a
// blank and the server's message, or one of the words "other extension", "expired" and
// "undecodable".
void TestPraesenz::failuresShowTheirText_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");

    const QString refused = QStringLiteral("Keine Berechtigung, die Praesenz zu setzen");
    // The letter changes exactly at the limit, so a text cut at 160 characters holds no n.
    const QString message200 = QString(160, QLatin1Char('m')) + QString(40, QLatin1Char('n'));
    QTest::newRow("load refused (403)") << false << "403" << refused;
    // No failure is injected for this row: the service itself refuses, because the signed-in user
    // does not own fremd.
    QTest::newRow("set refused by the service") << true << "other extension" << refused;
    QTest::newRow("set, message naming the permission") << true << "400 keine berechtigung fuer n1" << refused;
    QTest::newRow("set, long message cut to 160") << true << "400 " + message200 << message200.left(160);
    // clang-format off
    QTest::newRow("load, server unavailable") << false << "503"
                                              << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.";
    QTest::newRow("load, sign-in expired") << false << "expired" << "Zelvano-Anmeldung abgelaufen";
    QTest::newRow("set, sign-in expired") << true << "expired" << "Zelvano-Anmeldung abgelaufen";
    // A missing status is an error, while an unknown one counts as available in
    // loadReadsEachStatus.
    QTest::newRow("load, row without status") << false << "undecodable"
                                              << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort von softphone_praesenz)";
    // An empty object is accepted in setAppliesTheAnswer; an array is not.
    QTest::newRow("set, answer not an object")
        << true << "undecodable" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort von softphone_praesenz_setzen)";
    // clang-format on
}

void TestPraesenz::failuresShowTheirText()
{
    QFETCH(bool, set);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    f_->service.seedRows("softphone_praesenz",
                         QJsonArray{QJsonObject{{"nebenstelle_id", "n1"}, {"status", "beschaeftigt"}},
                                    QJsonObject{{"nebenstelle_id", "fremd"}, {"status", "verfuegbar"}}});
    const QString extension = failure == QLatin1String("other extension") ? "fremd" : "n1";
    manager_->setNebenstelle(extension);
    QVERIFY(waitIdle());
    // Both values must survive the failure. The clock then moves by 30 seconds, so a load time
    // renewed by mistake would differ from loadedAt.
    const Praesenz before = manager_->praesenz();
    const std::optional<QDateTime> loadedAt = manager_->aktualisiertAm();
    f_->clock.advance(std::chrono::seconds(30));

    const QString path = set ? kRpc : kTable;
    if (failure == QLatin1String("expired")) {
        // Both tokens have to go: with a valid refresh token the session could be renewed and the
        // request might still succeed.
        f_->service.expireAccessToken(f_->account.session->accessToken);
        f_->service.revokeRefreshTokens();
    } else if (failure == QLatin1String("undecodable")) {
        if (set)
            f_->service.setRpc("softphone_praesenz_setzen",
                               [](const FakeRequest &) { return FakeResponse::json(200, QJsonArray{1}); });
        else
            f_->service.seedRows("softphone_praesenz",
                                 QJsonArray{QJsonObject{{"nebenstelle_id", "n1"}, {"bis", QJsonValue::Null}}});
    } else if (failure != QLatin1String("other extension")) {
        // Splits at the first blank: "400 keine berechtigung fuer n1" gives 400 and "keine
        // berechtigung fuer n1". A bare "503" gives an empty message.
        const int status = failure.section(' ', 0, 0).toInt();
        f_->service.failNext(path, status, QJsonDocument(QJsonObject{{"message", failure.section(' ', 1)}}).toJson());
    }

    Answer answer;
    if (set)
        manager_->setPraesenz(PraesenzStatus::verfuegbar, std::nullopt, std::nullopt, answer.callback());
    else
        manager_->load();
    QVERIFY(waitIdle());
    if (set) {
        QVERIFY(answer.wait());
        QCOMPARE(answer.state->value(), false);
    }
    QCOMPARE(manager_->fehler(), std::optional<QString>(text));
    // One line in total: the first load logged nothing, and the failure is logged once with the
    // text that fehler() shows.
    QCOMPARE(log_, QStringList{(set ? "Praesenz: Setzen fehlgeschlagen (" : "Praesenz: Laden fehlgeschlagen (") + text +
                               ")"});
    QCOMPARE(manager_->praesenz(), before);
    QCOMPARE(manager_->aktualisiertAm(), loadedAt);
}

void TestPraesenz::errorTextRules_data()
{
    QTest::addColumn<ZelvanoError>("error");
    QTest::addColumn<QString>("text");
    const QString long300 = QString(300, QLatin1Char('x'));
    QTest::newRow("403 whatever its message")
        << ZelvanoError::server(403, "Forbidden") << "Keine Berechtigung, die Praesenz zu setzen";
    // The word in the message decides, not the status code, and its case does not matter.
    QTest::newRow("500 naming the permission")
        << ZelvanoError::server(500, "fehlende BERECHTIGUNG") << "Keine Berechtigung, die Praesenz zu setzen";
    QTest::newRow("server message of 300 characters") << ZelvanoError::server(409, long300) << long300.left(160);
    // The limit of 160 covers the prefix too: 29 characters of prefix and 131 of the message. It
    // counts characters, not UTF-8 bytes, of which this letter takes two.
    QTest::newRow("network cut as seen") << ZelvanoError::network(QString(200, QChar(0x00e9)))
                                         << "Keine Verbindung zu Zelvano: " + QString(131, QChar(0x00e9));
    QTest::newRow("expired") << ZelvanoError::sessionExpired() << "Zelvano-Anmeldung abgelaufen";
}

void TestPraesenz::errorTextRules()
{
    QFETCH(ZelvanoError, error);
    QTEST(PraesenzManager::errorText(error), "text");
}

void TestPraesenz::extensionChangeDropsTheOldAnswersAndLoadsAtOnce()
{
    f_->service.seedRows("softphone_praesenz",
                         QJsonArray{QJsonObject{{"nebenstelle_id", "n1"}, {"status", "beschaeftigt"}},
                                    QJsonObject{{"nebenstelle_id", "n2"}, {"status", "nicht_erreichbar"}}});
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitIdle());

    // A set for n1 and then a load for n1 wait for the service ...
    f_->service.stallNext(kRpc);
    Answer oldSet;
    manager_->setPraesenz(PraesenzStatus::verfuegbar, std::nullopt, std::nullopt, oldSet.callback());
    // The set must have reached the service before the extension changes, so that its answer is
    // really outstanding.
    QTRY_COMPARE(f_->service.stalledCount(), 1);

    // WHEN the extension changes THEN n2 is loaded at once, and the late answers for n1
    // (here failures) change nothing for n2.
    manager_->setNebenstelle(QStringLiteral("n2"));
    // The reset happens inside the call, so the presence of n1 is not shown for n2 while the load
    // is under way.
    QCOMPARE(manager_->praesenz(), Praesenz::standard());
    QVERIFY(manager_->laedt());
    // This ends although the set for n1 is still held back: laedt() does not count operations of
    // the former extension.
    QVERIFY(waitIdle());
    QCOMPARE(manager_->praesenz().status, PraesenzStatus::nichtErreichbar);
    QCOMPARE(f_->service.lastRequest(kTable).query().queryItemValue("nebenstelle_id"), QStringLiteral("eq.n2"));

    f_->service.stallNext(kTable);
    manager_->setNebenstelle(QStringLiteral("n1"));
    // The load for n1 must have arrived before the extension changes again, or stallNext could
    // catch the load for n2 instead. Two requests are held now, the set and this load.
    QTRY_COMPARE(f_->service.stalledCount(), 2);
    manager_->setNebenstelle(QStringLiteral("n2"));
    QVERIFY(waitIdle());
    f_->service.releaseStalled();
    // The caller of a dropped set still gets its callback, with false, and is not left waiting.
    QVERIFY(oldSet.wait());
    QCOMPARE(oldSet.state->value(), false);
    // The dropped load has no callback to wait for, so this gives its late answer time to arrive.
    QTest::qWait(100);
    QCOMPARE(manager_->praesenz().status, PraesenzStatus::nichtErreichbar);
    QCOMPARE(manager_->fehler(), std::nullopt);
    QVERIFY(log_.isEmpty());
}

void TestPraesenz::setWhileLoadingIsSentAndWins()
{
    // WHEN the do-not-disturb switch changes while the presence is being read THEN the
    // change is sent, and the read (made before it) does not undo it.
    f_->service.seedRows("softphone_praesenz",
                         QJsonArray{QJsonObject{{"nebenstelle_id", "n1"}, {"status", "verfuegbar"}}});
    // The wait of 600 ms further down outlasts this delay, so the older answer has arrived by the
    // time the presence is checked.
    f_->service.delayNext(kTable, 400);
    manager_->setNebenstelle(QStringLiteral("n1"));
    QTRY_COMPARE(f_->service.requestCount(kTable), 1);
    QVERIFY(manager_->laedt());

    Answer answer;
    manager_->setPraesenz(PraesenzStatus::nichtErreichbar, std::nullopt, std::nullopt, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.state->value(), true);
    QCOMPARE(f_->service.requestCount(kRpc), 1);
    QTest::qWait(600);
    QCOMPARE(manager_->praesenz().status, PraesenzStatus::nichtErreichbar);
    QVERIFY(!manager_->laedt());
    QCOMPARE(log_, QStringList{"Praesenz: Nicht erreichbar"});
}

void TestPraesenz::loadGivenUpByTheAccountIsNoError()
{
    // A cancelled request is neither shown nor logged, yet the manager has to leave the loading
    // state, or waitIdle() would time out.
    f_->account.failNextSessionRequest = ZelvanoFailure::cancelled();
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitIdle());
    QCOMPARE(manager_->fehler(), std::nullopt);
    QVERIFY(log_.isEmpty());
}

void TestPraesenz::withoutExtensionNothingIsSent()
{
    // Choosing "no extension" when there is none, a refused set and a load without an extension
    // must not emit the signal.
    QSignalSpy changed(manager_.get(), &PraesenzManager::changed);
    manager_->setNebenstelle(std::nullopt);
    std::optional<bool> result;
    // The callback runs inside the call, which is why the check needs no wait and the local can be
    // captured by reference.
    manager_->setPraesenz(PraesenzStatus::beschaeftigt, std::nullopt, std::nullopt,
                          [&result](bool ok) { result = ok; });
    QCOMPARE(result, std::optional<bool>(false));
    manager_->load();
    QCOMPARE(changed.count(), 0);

    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitIdle());
    // Choosing the same extension again is no change and starts no second load.
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(!manager_->laedt());
    // The prefix covers the table and the function path, so a set would be counted too.
    QCOMPARE(f_->service.requestCount("/rest/v1/"), 1);

    // Back to no extension: reset, and nothing more is sent.
    manager_->setNebenstelle(std::nullopt);
    QCOMPARE(manager_->aktualisiertAm(), std::nullopt);
    // Clears the false of the first call, which would otherwise satisfy the check below without a
    // new callback.
    result.reset();
    manager_->setPraesenz(PraesenzStatus::beschaeftigt, std::nullopt, std::nullopt,
                          [&result](bool ok) { result = ok; });
    QCOMPARE(result, std::optional<bool>(false));
    QCOMPARE(f_->service.requestCount("/rest/v1/"), 1);
}

// A QCoreApplication is enough, as the tests need an event loop but no display. The moc include
// has to follow because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPraesenz)
#include "tst_praesenz.moc"
