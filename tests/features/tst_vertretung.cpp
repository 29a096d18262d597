// The substitution manager against the fake service over HTTPS: call flows, the extension's
// substitution and voice agents read; a substitution set and removed; failures; answers that
// arrive after the extension changed or after a switch.

#include "fake_features.h"

#include "features/vertretung_manager.h"

#include <QJsonDocument>
#include <QTest>

using namespace kavoro;
using testsupport::FakeRequest;
using testsupport::FakeResponse;
using testsupport::FeatureFixture;

namespace {

// Request paths of the three reads, in the order in which a load makes them, then the function
// that sets and removes a substitution. Seeding uses the bare names instead.
const QString kFlows = QStringLiteral("/rest/v1/softphone_callflows");
const QString kExtensions = QStringLiteral("/rest/v1/softphone_nebenstellen");
const QString kAgents = QStringLiteral("/rest/v1/voice_agents");
const QString kFunction = QStringLiteral("/functions/v1/softphone-callflow");

// Builds one row as the service stores it. The defaults give a substitution that is not deleted;
// JSON null in published or deleted means that it has not happened.
QJsonObject flow(const QString &id, const QString &name, const QString &extension, bool aktiv,
                 const QJsonValue &published, const QString &art = QStringLiteral("vertretung"),
                 const QJsonValue &deleted = QJsonValue::Null)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"beschreibung", "Text " + name},
                       {"aktiv", aktiv},
                       {"veroeffentlicht_am", published},
                       {"art", art},
                       {"nebenstelle_id", extension},
                       {"deleted_at", deleted}};
}

// phone is a JSON value so that a row can hold null as well as an empty text; both have to count
// as no number.
QJsonObject agent(const QString &id, const QString &name, const QJsonValue &phone, const QString &status)
{
    return QJsonObject{
        {"id", id}, {"name", name}, {"phone_number", phone}, {"status", status}, {"deleted_at", QJsonValue::Null}};
}

// Keeps the order, so comparing the ids checks the sorting as well as the contents.
QStringList idsOf(const QList<Vertretung> &flows)
{
    QStringList ids;
    for (const Vertretung &v : flows) ids << v.id;
    return ids;
}

QStringList idsOf(const QList<VoiceAgentZiel> &agents)
{
    QStringList ids;
    for (const VoiceAgentZiel &a : agents) ids << a.id;
    return ids;
}

// Waits for the answer of a switch, which reports through a callback. The state is shared with
// that callback and so stays alive if the answer comes after the test has returned. It is empty
// until then, afterwards true for done and false for failed, refused or dropped.
struct Answer {
    std::function<void(bool)> callback()
    {
        return [state = state](bool ok) { *state = ok; };
    }
    // Runs the event loop in steps of 10 ms and gives up after 10 seconds with false. Tests verify
    // the result before they call state->value(), which throws on an empty optional.
    bool wait()
    {
        QDeadlineTimer deadline(10000);
        while (!state->has_value() && !deadline.hasExpired()) QTest::qWait(10);
        return state->has_value();
    }
    std::shared_ptr<std::optional<bool>> state = std::make_shared<std::optional<bool>>();
};

} // namespace

// A row starts from the seed in init: n1 has three flows that can be listed and f-b as its
// substitution. Tests which expect that a failure changed nothing therefore look for f-b.
class TestVertretung : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadReadsFlowsSubstitutionAndAgents();
    void activeSubstitution_data();
    void activeSubstitution();
    void substitutionSetAndRemoved();
    void loadFailureKeepsTheLists_data();
    void loadFailureKeepsTheLists();
    void switchFailures_data();
    void switchFailures();
    void staleAnswersAfterExtensionChangeAreDropped();
    void loadOverlappingASwitchKeepsTheSwitch();
    void oneSwitchAtATime();
    void loadGivenUpByTheAccountIsNoError();

private:
    // Follows loads. A switch has its own flag, schaltet(), and is awaited through an Answer.
    bool waitLoaded()
    {
        return QTest::qWaitFor([this] { return !manager_->laedt(); }, 10000);
    }

    std::unique_ptr<FeatureFixture> f_;
    // Has to stay below f_: members are destroyed in reverse order, and the manager is built on
    // the fixture's account and clock.
    std::unique_ptr<VertretungManager> manager_;
    QStringList log_;
};

void TestVertretung::init()
{
    f_ = std::make_unique<FeatureFixture>();
    QVERIFY(f_->service.isListening());
    // f-a, f-b and f-c belong in the list of n1. The others differ in one decisive point: f-x in
    // its extension, f-m in its art, f-d in being deleted. f-b stands before f-a so that the
    // sorting by name can be seen.
    f_->service.seedRows(
        "softphone_callflows",
        QJsonArray{flow("f-b", "Buero Vertretung", "n1", true, "2026-12-01T08:00:00Z"),
                   flow("f-a", "Abend", "n1", true, QJsonValue::Null),
                   flow("f-c", "Cafe", "n1", false, "2026-12-01T08:00:00Z"),
                   flow("f-x", "Andere Nebenstelle", "n2", true, "2026-12-01T08:00:00Z"),
                   flow("f-m", "Menue", "n1", true, "2026-12-01T08:00:00Z", "ivr"),
                   flow("f-d", "Geloescht", "n1", true, "2026-12-01T08:00:00Z", "vertretung", "2026-12-02T08:00:00Z")});
    f_->service.seedRows(
        "softphone_nebenstellen",
        QJsonArray{QJsonObject{{"id", "n1"}, {"vertretung_callflow_id", "f-b"}, {"owner_id", "user-a"}},
                   QJsonObject{{"id", "n2"}, {"vertretung_callflow_id", QJsonValue::Null}, {"owner_id", "user-a"}}});
    // v3 and v1 can be used. The others miss one condition: v2 has a null number, v4 an empty one,
    // v5 a status spelt with a capital letter and v6 a different status.
    f_->service.seedRows(
        "voice_agents",
        QJsonArray{agent("v3", "Zoe", "+49301", "veroeffentlicht"), agent("v1", "Ada", "+49302", "veroeffentlicht"),
                   agent("v2", "Bo", QJsonValue::Null, "veroeffentlicht"), agent("v4", "Cy", "", "veroeffentlicht"),
                   agent("v5", "Di", "+49305", "Veroeffentlicht"), agent("v6", "Ed", "+49306", "entwurf")});
    f_->signIn("user-a");
    manager_ = std::make_unique<VertretungManager>(f_->account, f_->clock);
    // The test object lives through the whole run, so lines of the previous row have to go before
    // the new manager logs.
    log_.clear();
    manager_->setLog([this](const QString &line) { log_ << line; });
}

void TestVertretung::cleanup()
{
    // Takes down the manager while the account and clock it was given still exist.
    manager_.reset();
    f_.reset();
}

void TestVertretung::loadReadsFlowsSubstitutionAndAgents()
{
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(manager_->laedt());
    QVERIFY(waitLoaded());

    const auto requests = f_->service.requests("/rest/v1/");
    // One request for each table. The indexes below also fix their order, on which the counts in
    // loadFailureKeepsTheLists rest.
    QCOMPARE(requests.size(), 3);
    using Query = QList<QPair<QString, QString>>;
    QCOMPARE(requests.at(0).path, kFlows);
    // The service does the selecting: art, extension and deletion are filters of the query, not
    // checks made on the rows afterwards.
    QCOMPARE(requests.at(0).query().queryItems(QUrl::FullyDecoded),
             (Query{{"select", "id,name,beschreibung,aktiv,veroeffentlicht_am"},
                    {"art", "eq.vertretung"},
                    {"nebenstelle_id", "eq.n1"},
                    {"deleted_at", "is.null"},
                    {"order", "name.asc"}}));
    QCOMPARE(requests.at(1).path, kExtensions);
    QCOMPARE(requests.at(1).query().queryItems(QUrl::FullyDecoded),
             (Query{{"select", "id,vertretung_callflow_id"}, {"id", "eq.n1"}, {"limit", "1"}}));
    QCOMPARE(requests.at(2).path, kAgents);
    QCOMPARE(requests.at(2).query().queryItems(QUrl::FullyDecoded),
             (Query{{"select", "id,name,phone_number,status"}, {"deleted_at", "is.null"}, {"order", "name.asc"}}));

    QCOMPARE(idsOf(manager_->vertretungen()), (QStringList{"f-a", "f-b", "f-c"}));
    const Vertretung &abend = manager_->vertretungen().at(0);
    // A null publication date becomes an empty optional, not an invalid date.
    QCOMPARE(abend, (Vertretung{"f-a", "Abend", QStringLiteral("Text Abend"), true, std::nullopt}));
    // Being published takes both a date and aktiv: f-a is active but has no date, f-b has both,
    // f-c has a date but is not active.
    QVERIFY(!abend.istVeroeffentlicht());
    QVERIFY(manager_->vertretungen().at(1).istVeroeffentlicht());
    QVERIFY(!manager_->vertretungen().at(2).istVeroeffentlicht());
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-b"));
    // The extension row gives just the id; the name comes from the flow with that id in the list.
    QCOMPARE(manager_->aktiveVertretung()->name, QStringLiteral("Buero Vertretung"));
    // Sorted by name: Ada, Bo, Cy, Di, Ed, Zoe. Agents that cannot be used stay in this list and
    // are left out by verfuegbareAgenten().
    QCOMPARE(idsOf(manager_->agenten()), (QStringList{"v1", "v2", "v4", "v5", "v6", "v3"}));
    QCOMPARE(idsOf(manager_->verfuegbareAgenten()), (QStringList{"v1", "v3"}));
    QCOMPARE(manager_->aktualisiertAm(), std::optional<QDateTime>(f_->clock.now()));
    QCOMPARE(manager_->fehler(), std::nullopt);
    QVERIFY(log_.isEmpty());
}

// The id and the name are expected separately, since the id can be known while no flow in the list
// matches it.
void TestVertretung::activeSubstitution_data()
{
    QTest::addColumn<QJsonArray>("extensionRows");
    QTest::addColumn<QVariant>("activeId");
    QTest::addColumn<QVariant>("activeName");
    QTest::newRow("no row") << QJsonArray{} << QVariant() << QVariant();
    QTest::newRow("row without substitution")
        << QJsonArray{QJsonObject{{"id", "n1"}, {"vertretung_callflow_id", QJsonValue::Null}}} << QVariant()
        << QVariant();
    // f-x belongs to n2, so the query for n1 does not return it. The id is still reported as read,
    // but there is no flow to go with it.
    QTest::newRow("flow that the list does not hold")
        << QJsonArray{QJsonObject{{"id", "n1"}, {"vertretung_callflow_id", "f-x"}}} << QVariant("f-x") << QVariant();
    QTest::newRow("first of two flows with that id")
        << QJsonArray{QJsonObject{{"id", "n1"}, {"vertretung_callflow_id", "f-twin"}}} << QVariant("f-twin")
        << QVariant("Erster");
}

void TestVertretung::activeSubstitution()
{
    QFETCH(QJsonArray, extensionRows);
    QFETCH(QVariant, activeId);
    QFETCH(QVariant, activeName);
    // Starts from the rows of init, so the usual flows stay in the list beside the twins.
    QJsonArray flows = f_->service.rows("softphone_callflows");
    // Both rows share one id. "Erster" sorts before "Zweiter", so it is the first match in the
    // list.
    flows.append(flow("f-twin", "Erster", "n1", true, QJsonValue::Null));
    flows.append(flow("f-twin", "Zweiter", "n1", true, QJsonValue::Null));
    f_->service.seedRows("softphone_callflows", flows);
    f_->service.seedRows("softphone_nebenstellen", extensionRows);
    // Comes after the seeding because this call starts the load.
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());
    QCOMPARE(manager_->aktiveVertretungId(),
             activeId.isValid() ? std::optional<QString>(activeId.toString()) : std::nullopt);
    const std::optional<Vertretung> active = manager_->aktiveVertretung();
    // Goes through an optional so that "no flow" can be expected too; active must not be
    // dereferenced when it is empty.
    QCOMPARE(active ? std::optional<QString>(active->name) : std::nullopt,
             activeName.isValid() ? std::optional<QString>(activeName.toString()) : std::nullopt);
}

void TestVertretung::substitutionSetAndRemoved()
{
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());

    Answer activated;
    // Index 0 is f-a, which has no publication date. It is sent all the same, so
    // istVeroeffentlicht() does not bar an activation.
    manager_->activateVertretung(manager_->vertretungen().at(0), activated.callback());
    // The flag is set inside the call, before the event loop runs. That lets a second switch be
    // refused straight away, as oneSwitchAtATime checks.
    QVERIFY(manager_->schaltet());
    QVERIFY(activated.wait());
    QCOMPARE(activated.state->value(), true);
    QVERIFY(!manager_->schaltet());
    const QJsonObject body = f_->service.lastRequest(kFunction).json();
    // The whole object is compared, so an additional key would fail as well as a wrong value.
    QCOMPARE(body,
             (QJsonObject{{"aktion", "vertretung_aktivieren"}, {"nebenstelle_id", "n1"}, {"callflow_id", "f-a"}}));
    QCOMPARE(f_->service.lastRequest(kFunction).method, QByteArray("POST"));
    // Holds already here, before the test asks for a new load.
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-a"));
    // The escapes are the German opening and closing quotation marks around the name.
    QCOMPARE(log_, QStringList{"Rufweiterleitung: Vertretung \u201EAbend\u201C aktiv"});

    // The service holds it: a new load reads it back.
    manager_->load();
    QVERIFY(waitLoaded());
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-a"));

    Answer removed;
    manager_->removeVertretung(removed.callback());
    QVERIFY(removed.wait());
    QCOMPARE(removed.state->value(), true);
    // A removal names the extension and no flow.
    QCOMPARE(f_->service.lastRequest(kFunction).json(),
             (QJsonObject{{"aktion", "vertretung_entfernen"}, {"nebenstelle_id", "n1"}}));
    QCOMPARE(manager_->aktiveVertretungId(), std::nullopt);
    QCOMPARE(manager_->aktiveVertretung(), std::nullopt);
    QCOMPARE(log_.last(), QStringLiteral("Rufweiterleitung: Vertretung aufgehoben"));
    // Index 0 is n1, as seeded. The service keeps the key and stores null, the form that "row
    // without substitution" reads.
    QCOMPARE(f_->service.rows("softphone_nebenstellen").at(0).toObject().value("vertretung_callflow_id"),
             QJsonValue(QJsonValue::Null));
}

// reads is the number of queries up to and including the failing one. They run in the order flows,
// extension, agents, and a failure ends the load, which gives 1, 2 and 3.
void TestVertretung::loadFailureKeepsTheLists_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reads");
    // clang-format off
    QTest::newRow("flow row without aktiv") << "flows-undecodable"
                                            << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort von softphone_callflows)" << 1;
    // The text is both the message that the fake sends and the one expected: this manager shows
    // the server's words for a 403, where the presence manager puts its own.
    QTest::newRow("extension read fails after the flows") << "extension-403"
                                                          << "Zugriff verweigert" << 2;
    QTest::newRow("agents read, sign-in expired") << "agents-expired" << "Zelvano-Anmeldung abgelaufen" << 3;
    // clang-format on
}

void TestVertretung::loadFailureKeepsTheLists()
{
    QFETCH(QString, failing);
    QFETCH(QString, text);
    QFETCH(int, reads);
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());
    // Copies taken before the failing load, to compare with what the manager holds after it.
    const QList<Vertretung> flows = manager_->vertretungen();
    const QList<VoiceAgentZiel> agents = manager_->agenten();
    const std::optional<QDateTime> loadedAt = manager_->aktualisiertAm();
    // A load time renewed by mistake would now differ from loadedAt by 10 seconds.
    f_->clock.advance(std::chrono::seconds(10));
    f_->service.clearRequests();

    QJsonArray changed = f_->service.rows("softphone_callflows");
    // A flow that the manager does not hold yet. When the extension or the agents fail, the flows
    // have already been read with it, so it would show up if a load applied its parts one by one.
    changed.append(flow("f-new", "Neu", "n1", true, QJsonValue::Null));
    if (failing == QLatin1String("flows-undecodable")) {
        QJsonObject broken = flow("f-broken", "Kaputt", "n1", true, QJsonValue::Null);
        // One row without this key makes the whole answer unreadable; the row is not skipped in
        // favour of the good ones.
        broken.remove("aktiv");
        changed.append(broken);
    }
    f_->service.seedRows("softphone_callflows", changed);
    if (failing == QLatin1String("extension-403"))
        f_->service.failNext(kExtensions, 403, QJsonDocument(QJsonObject{{"message", text}}).toJson());
    // Two 401 answers, because the read is repeated once after the first. The second one makes it
    // an expired session.
    if (failing == QLatin1String("agents-expired")) f_->service.failNext(kAgents, 401, "{}", 2);

    manager_->load();
    QVERIFY(waitLoaded());
    // The repeated read of the agents adds one request: flows, extension and twice the agents make
    // 4. The other rows expect 1 and 2.
    QCOMPARE(f_->service.requestCount("/rest/v1/"), reads + (failing == QLatin1String("agents-expired") ? 1 : 0));
    QCOMPARE(manager_->fehler(), std::optional<QString>(text));
    QCOMPARE(log_, QStringList{"Rufweiterleitung: Laden fehlgeschlagen (" + text + ")"});
    QCOMPARE(manager_->vertretungen(), flows);
    QCOMPARE(manager_->agenten(), agents);
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-b"));
    QCOMPARE(manager_->aktualisiertAm(), loadedAt);
}

void TestVertretung::switchFailures_data()
{
    QTest::addColumn<bool>("activate");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    // The limit of 160 falls inside the run of 170 umlauts. Counted in UTF-8 bytes, two for this
    // letter, a cut there would leave 80 of them.
    const QString message200 = QString(170, QChar(0x00fc)) + QString(30, QLatin1Char('z'));
    // clang-format off
    QTest::newRow("activation refused by the service") << true << "flow of another extension"
                                                       << "Callflow ist keine Vertretung dieser Nebenstelle";
    QTest::newRow("activation, 403 shows its message") << true << "403" << "Nur fuer Administratoren";
    QTest::newRow("removal, long message cut to 160") << false << "400 " + message200 << message200.left(160);
    // This fails before a request is made, so the test expects a count of 0 for it.
    QTest::newRow("activation without any session") << true << "no session" << "Zelvano-Anmeldung abgelaufen";
    QTest::newRow("removal, answer not an object")
        << false << "undecodable" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort von softphone-callflow)";
    // clang-format on
}

void TestVertretung::switchFailures()
{
    QFETCH(bool, activate);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());
    f_->service.clearRequests();

    // A copy, so changing its id does not touch the manager's list. f-x belongs to n2; the manager
    // sends it without looking it up, and the refusal comes from the service.
    Vertretung target = manager_->vertretungen().at(0);
    if (failure == QLatin1String("flow of another extension")) target.id = QStringLiteral("f-x");
    // The function gives its text under the key "error", while the table reads give theirs under
    // "message".
    if (failure == QLatin1String("403"))
        f_->service.failNext(kFunction, 403, QJsonDocument(QJsonObject{{"error", text}}).toJson());
    // mid(4) skips "400 " and leaves the 200 characters of the message.
    if (failure.startsWith(QLatin1String("400 ")))
        f_->service.failNext(kFunction, 400, QJsonDocument(QJsonObject{{"error", failure.mid(4)}}).toJson());
    if (failure == QLatin1String("no session")) f_->account.session.reset();
    // The body is a JSON string, not an object, so the status 200 alone does not make the removal
    // a success.
    if (failure == QLatin1String("undecodable"))
        f_->service.setFunction("softphone-callflow",
                                [](const FakeRequest &) { return FakeResponse::raw(200, "\"ok\""); });

    Answer answer;
    if (activate)
        manager_->activateVertretung(target, answer.callback());
    else
        manager_->removeVertretung(answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.state->value(), false);
    QVERIFY(!manager_->schaltet());
    QCOMPARE(manager_->fehler(), std::optional<QString>(text));
    QCOMPARE(log_, QStringList{(activate ? "Rufweiterleitung: Aktivieren fehlgeschlagen ("
                                         : "Rufweiterleitung: Aufheben fehlgeschlagen (") +
                               text + ")"});
    // The substitution from the seed stays, whether an activation or a removal failed.
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-b"));
    // One request for the failures that involve the service, so a failed switch is not sent again.
    QCOMPARE(f_->service.requestCount(kFunction), failure == QLatin1String("no session") ? 0 : 1);
}

void TestVertretung::staleAnswersAfterExtensionChangeAreDropped()
{
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());

    // An activation for n1 and a load for n1 wait for the service ...
    f_->service.stallNext(kFunction);
    Answer oldSwitch;
    manager_->activateVertretung(manager_->vertretungen().at(0), oldSwitch.callback());
    // Waits until the activation is held at the service, so the change of extension meets a switch
    // under way.
    QTRY_COMPARE(f_->service.stalledCount(), 1);
    f_->service.stallNext(kFlows);
    manager_->setNebenstelle(QStringLiteral("n2"));
    // Two answers are held now: the activation for n1 and the flow read for n2.
    QTRY_COMPARE(f_->service.stalledCount(), 2);
    // A switch of the former extension no longer counts, although its answer is still outstanding;
    // n2 would otherwise appear busy.
    QVERIFY(!manager_->schaltet());

    // WHEN the extension changes again THEN n1's load starts at once, and the late answers
    // for n2's load and n1's first activation (failures here) change nothing.
    f_->service.clearRequests();
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(manager_->laedt());
    QVERIFY(waitLoaded());
    // The count was cleared just before the change, so these are the three reads of the new load.
    // It did not wait for the one held back.
    QCOMPARE(f_->service.requestCount("/rest/v1/"), 3);
    // The service carried out the first activation; only its answer is held back.
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-a"));
    f_->service.releaseStalled();
    QVERIFY(oldSwitch.wait());
    // n1 is selected again, yet its earlier activation is still dropped. Comparing extension ids
    // would not be enough to recognise the old answer: the selection went from n1 to n2 and back
    // to n1.
    QCOMPARE(oldSwitch.state->value(), false);
    // The dropped load has no callback, so its late answer gets a moment to arrive before the
    // state is checked.
    QTest::qWait(100);
    QCOMPARE(manager_->fehler(), std::nullopt);
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-a"));
    QCOMPARE(idsOf(manager_->vertretungen()), (QStringList{"f-a", "f-b", "f-c"}));
    QVERIFY(log_.isEmpty());
}

void TestVertretung::loadOverlappingASwitchKeepsTheSwitch()
{
    // WHEN a load reads the extension row before an activation is applied and ends after
    // it THEN the activation stays: the load's older read does not undo it.
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());
    // The delay keeps the load open so that the activation can be answered while it is still
    // running.
    f_->service.delayNext(kExtensions, 500);
    manager_->load();
    // The first read came from setNebenstelle, the second is the delayed one. Waiting for it makes
    // sure that it reached the service before the activation is sent.
    QTRY_COMPARE(f_->service.requestCount(kExtensions), 2);

    Answer activated;
    manager_->activateVertretung(manager_->vertretungen().at(0), activated.callback());
    QVERIFY(activated.wait());
    QCOMPARE(activated.state->value(), true);
    // The overtaken load still ends in the normal way, without an error.
    QVERIFY(waitLoaded());
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-a"));
    QCOMPARE(manager_->fehler(), std::nullopt);

    // A later load reads the service's state as usual.
    manager_->load();
    QVERIFY(waitLoaded());
    QCOMPARE(manager_->aktiveVertretungId(), std::optional<QString>("f-a"));
}

void TestVertretung::oneSwitchAtATime()
{
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());
    Answer first;
    manager_->removeVertretung(first.callback());
    std::optional<bool> second;
    // The refusal comes inside the call while the removal is running, so no wait is needed and the
    // local can be captured by reference.
    manager_->activateVertretung(manager_->vertretungen().at(0), [&second](bool ok) { second = ok; });
    QCOMPARE(second, std::optional<bool>(false));
    QVERIFY(first.wait());
    QCOMPARE(first.state->value(), true);
    // The removal alone was sent; the refused activation was neither sent nor queued for later.
    QCOMPARE(f_->service.requestCount(kFunction), 1);

    // Without an extension both switches answer false and send nothing.
    manager_->setNebenstelle(std::nullopt);
    // The lists are emptied inside the call, as no load follows that could replace them.
    QVERIFY(manager_->vertretungen().isEmpty());
    QVERIFY(manager_->agenten().isEmpty());
    QCOMPARE(manager_->aktualisiertAm(), std::nullopt);
    // Clears the false left by the refused activation, so that the check below needs a new
    // callback.
    second.reset();
    manager_->removeVertretung([&second](bool ok) { second = ok; });
    QCOMPARE(second, std::optional<bool>(false));
    QCOMPARE(f_->service.requestCount(kFunction), 1);
}

void TestVertretung::loadGivenUpByTheAccountIsNoError()
{
    // The load stops without an error text or a log line, but laedt() must still become false, or
    // waitLoaded() would time out.
    f_->account.failNextSessionRequest = ZelvanoFailure::cancelled();
    manager_->setNebenstelle(QStringLiteral("n1"));
    QVERIFY(waitLoaded());
    QCOMPARE(manager_->fehler(), std::nullopt);
    QVERIFY(log_.isEmpty());
}

// Runs with a QCoreApplication, enough for the event loop that the requests need. The moc include
// belongs here because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestVertretung)
#include "tst_vertretung.moc"
