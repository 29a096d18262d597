// Authorised table reads and function calls against the fake service: one renewal and one
// repeat after an expired session, never a second; no repeat for other failures.

#include "await_result.h"
#include "fake_service.h"
#include "virtual_clock.h"

#include "service/zelvano_session_source.h"

#include <QTest>
#include <QTimer>

using namespace kavoro;
using testsupport::AwaitResult;
using testsupport::FakeService;

namespace {

// Stands in for the service account, which is built on top of these calls: it holds one
// session and renews it through the real renewal call of the client.
class TestAccount : public QObject, public ZelvanoSessionSource {
public:
    explicit TestAccount(ZelvanoClient client) : client_(std::move(client)) {}

    const ZelvanoClient &client() const override { return client_; }

    // Answers with an error when there is no session, renews one with less than 60 s left and
    // otherwise hands out the session as it is.
    void validSession(QObject *context, ZelvanoCallback<ZelvanoSession> done) override
    {
        if (!session) {
            // The zero timer delivers the answer from the event loop, so `done` never runs before
            // this method has returned, and it is dropped if `context` is destroyed first.
            QTimer::singleShot(0, context, [done] { done(ZelvanoError::sessionExpired()); });
            return;
        }
        // A session with exactly 60 s left does not meet this condition and is used unchanged; 59
        // s does.
        if (session->expiresAt < client_.clock().now().addSecs(60)) {
            refreshSession(*session, context, std::move(done));
            return;
        }
        // The session is captured by value, since the member may be replaced or reset before the
        // timer fires.
        QTimer::singleShot(0, context, [done, s = *session] { done(s); });
    }

    // Renews the session held here and falls back to `stale` only when there is none. Every call
    // starts its own renewal, so `renewals` shows how often the code under test asked for one.
    void refreshSession(const ZelvanoSession &stale, QObject *context, ZelvanoCallback<ZelvanoSession> done) override
    {
        ++renewals;
        client_.refresh(session.value_or(stale), context, [this, done](ZelvanoResult<ZelvanoSession> result) {
            // The new session is stored before `done` runs, so a caller already finds it in the
            // account. Only an expired session clears it; after other failures the old one is
            // kept.
            if (result.ok())
                session = result.value();
            else if (result.failure().isSessionExpired())
                session.reset();
            done(std::move(result));
        });
    }

    // Public so that the tests can set, replace or remove it directly.
    std::optional<ZelvanoSession> session;
    int renewals = 0;

private:
    ZelvanoClient client_;
};

enum class Kind { Select, Rpc, Function };

// The same path is used to arm failures and to count requests, so it must match what the call of
// that kind sends.
const char *pathOf(Kind kind)
{
    switch (kind) {
    case Kind::Select: return "/rest/v1/contacts";
    case Kind::Rpc: return "/rest/v1/rpc/softphone_praesenz_setzen";
    case Kind::Function: break;
    }
    return "/functions/v1/softphone-provision";
}

} // namespace

// QTest stores data columns as QVariant, so addColumn and QFETCH need both types declared to the
// meta type system.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(kavoro::ZelvanoError)

class TestAuthorisedCalls : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void expiredSessionIsRenewedOnceAndRepeatedOnce_data();
    void expiredSessionIsRenewedOnceAndRepeatedOnce();
    void refusedRenewalEndsTheCall();
    void otherFailuresAreNotRepeated_data();
    void otherFailuresAreNotRepeated();
    void withoutSessionNothingIsSent();
    void sessionNearItsEndIsRenewedFirst();
    void functionCallRenewsTheCallersSessionNearItsEnd();
    void typedReadDecodesRows();

private:
    // Runs one call of the kind and waits for its result.
    std::optional<ZelvanoError> run(Kind kind, bool *succeeded = nullptr);

    // The order matters: account_ holds a client made from service_ and clock_, and members are
    // destroyed in reverse, so the account goes first.
    std::unique_ptr<FakeService> service_;
    std::unique_ptr<testsupport::VirtualClock> clock_;
    std::unique_ptr<TestAccount> account_;
};

void TestAuthorisedCalls::init()
{
    service_ = std::make_unique<FakeService>();
    QVERIFY(service_->isListening());
    clock_ = std::make_unique<testsupport::VirtualClock>();
    service_->addUser("anna@example.de", "pw", "user-anna");
    service_->seedRows("contacts", QJsonArray{QJsonObject{{"id", "c1"}, {"name", "Anna"}}});
    // Answers with the user the service found for the request, which lets run() check that a call
    // went out as anna.
    const auto echo = [](const testsupport::FakeRequest &r) {
        return testsupport::FakeResponse::json(200, QJsonObject{{"user", r.userId}});
    };
    service_->setRpc("softphone_praesenz_setzen", echo);
    service_->setFunction("softphone-provision", echo);
    account_ = std::make_unique<TestAccount>(service_->client(*clock_));
    // The session is issued without a sign-in, so any later request on the token path is a
    // renewal.
    account_->session = service_->issueSession("user-anna", clock_->now().addSecs(3600));
}

void TestAuthorisedCalls::cleanup()
{
    // The account goes before the service its client was made from. This also leaves no account
    // using clock_ when init() replaces it.
    account_.reset();
    service_.reset();
}

// The returned error is that of the call, while `succeeded` also covers the content: an rpc or
// function answer for another user counts as not succeeded although there is no error.
std::optional<ZelvanoError> TestAuthorisedCalls::run(Kind kind, bool *succeeded)
{
    bool ok = false;
    std::optional<ZelvanoError> error;
    bool arrived = false;
    if (kind == Kind::Select) {
        AwaitResult<QJsonArray> result;
        authorisedSelect(*account_, "contacts", {}, account_.get(), result.callback());
        arrived = result.wait();
        ok = arrived && result.result().ok();
        error = result.error();
    } else {
        AwaitResult<QJsonValue> result;
        // The function call takes the session from its caller, so account_->session must be set
        // for that kind; the rpc asks the account for one.
        if (kind == Kind::Rpc)
            authorisedRpc(*account_, "softphone_praesenz_setzen", QJsonObject{{"p_status", "verfuegbar"}},
                          account_.get(), result.callback());
        else
            authorisedCallFunction(*account_, "softphone-provision", QJsonObject{{"aktion", "status"}},
                                   *account_->session, account_.get(), result.callback());
        arrived = result.wait();
        ok = arrived && result.result().ok();
        if (ok) ok = result.result().value().toObject().value("user").toString() == QLatin1String("user-anna");
        error = result.error();
    }
    // Tells a call that never answered apart from one that failed.
    if (!arrived) qWarning("no result arrived");
    if (succeeded) *succeeded = ok;
    return error;
}

void TestAuthorisedCalls::expiredSessionIsRenewedOnceAndRepeatedOnce_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("refusals"); // 401 answers in a row

    QTest::newRow("read, then accepted") << Kind::Select << 1;
    QTest::newRow("read, refused twice") << Kind::Select << 2;
    QTest::newRow("rpc, then accepted") << Kind::Rpc << 1;
    QTest::newRow("rpc, refused twice") << Kind::Rpc << 2;
    QTest::newRow("function, then accepted") << Kind::Function << 1;
    QTest::newRow("function, refused twice") << Kind::Function << 2;
}

void TestAuthorisedCalls::expiredSessionIsRenewedOnceAndRepeatedOnce()
{
    QFETCH(Kind, kind);
    QFETCH(int, refusals);

    const ZelvanoSession old = *account_->session;
    // The refusals ignore the token. With 1 the repeat is accepted; with 2 the repeat is refused
    // as well, and a third try would succeed, so the count of 2 below proves that none is made.
    service_->failNext(pathOf(kind), 401, R"({"message":"JWT expired"})", refusals);
    bool ok = false;
    const std::optional<ZelvanoError> error = run(kind, &ok);

    QCOMPARE(service_->requestCount(pathOf(kind)), 2);
    QCOMPARE(account_->renewals, 1);
    QCOMPARE(service_->requestCount("/auth/v1/token"), 1);
    const auto exchanges = service_->requests(pathOf(kind));
    // The first try carries the old token and the repeat the renewed one; repeating with the old
    // token would only be refused again.
    QCOMPARE(exchanges.at(0).bearer(), old.accessToken);
    QCOMPARE(exchanges.at(1).bearer(), account_->session->accessToken);
    QVERIFY(account_->session->accessToken != old.accessToken);
    if (refusals == 1) {
        QVERIFY(ok);
    } else {
        QVERIFY(error);
        QCOMPARE(*error, ZelvanoError::sessionExpired());
    }
    // Nothing is still on its way.
    QTest::qWait(50);
    // Counted again after the wait, since a third request might be sent only after the result was
    // delivered.
    QCOMPARE(service_->requestCount(pathOf(kind)), 2);
}

void TestAuthorisedCalls::refusedRenewalEndsTheCall()
{
    // The read is refused for its expired token and then the renewal for its revoked one, so there
    // is nothing to repeat with and one read is all that is sent.
    service_->expireAllAccessTokens();
    service_->revokeRefreshTokens();
    const std::optional<ZelvanoError> error = run(Kind::Select);
    QVERIFY(error);
    QCOMPARE(*error, ZelvanoError::sessionExpired());
    QCOMPARE(service_->requestCount("/rest/v1/contacts"), 1);
    QCOMPARE(account_->renewals, 1);
    QVERIFY(!account_->session);
}

void TestAuthorisedCalls::otherFailuresAreNotRepeated_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<ZelvanoError>("expected");

    // The general text stands for a 500 and for any failed function call here. Only the refused
    // read with 403 passes on the message of the service.
    const QString unavailable = "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.";
    QTest::newRow("read 500") << Kind::Select << 500 << ZelvanoError::server(500, unavailable);
    QTest::newRow("read 403") << Kind::Select << 403 << ZelvanoError::server(403, "Keine Berechtigung");
    QTest::newRow("rpc 500") << Kind::Rpc << 500 << ZelvanoError::server(500, unavailable);
    QTest::newRow("function 403") << Kind::Function << 403 << ZelvanoError::server(403, unavailable);
}

void TestAuthorisedCalls::otherFailuresAreNotRepeated()
{
    QFETCH(Kind, kind);
    QFETCH(int, status);
    QFETCH(ZelvanoError, expected);

    // Every row gets the same body, so differences in the expected text come from the kind of call
    // and the status alone.
    service_->failNext(pathOf(kind), status, R"({"message":"Keine Berechtigung"})");
    const std::optional<ZelvanoError> error = run(kind);
    QVERIFY(error);
    QCOMPARE(*error, expected);
    QCOMPARE(service_->requestCount(pathOf(kind)), 1);
    QCOMPARE(account_->renewals, 0);
}

void TestAuthorisedCalls::withoutSessionNothingIsSent()
{
    account_->session.reset();
    const std::optional<ZelvanoError> error = run(Kind::Select);
    QVERIFY(error);
    QCOMPARE(*error, ZelvanoError::sessionExpired());
    // No request on any path, not even a renewal: the call ends when validSession reports that
    // there is no session.
    QCOMPARE(service_->requestCount(), 0);
}

void TestAuthorisedCalls::sessionNearItsEndIsRenewedFirst()
{
    // With 30 s left the renewal comes before the call. The single rpc request below shows that no
    // rejected first try was needed.
    account_->session = service_->issueSession("user-anna", clock_->now().addSecs(30));
    const QString old = account_->session->accessToken;
    bool ok = false;
    run(Kind::Rpc, &ok);
    QVERIFY(ok);
    QCOMPARE(account_->renewals, 1);
    QCOMPARE(service_->requestCount("/rest/v1/rpc/"), 1);
    QVERIFY(service_->lastRequest("/rest/v1/rpc/").bearer() != old);
    QCOMPARE(service_->lastRequest("/rest/v1/rpc/").bearer(), account_->session->accessToken);
}

void TestAuthorisedCalls::functionCallRenewsTheCallersSessionNearItsEnd()
{
    // The caller's session ends in 59 s; the one with exactly 60 s left is used as it is.
    const ZelvanoSession nearEnd = service_->issueSession("user-anna", clock_->now().addSecs(59));
    // run() passes account_->session as the caller's session, so caller and account hold the same
    // one here.
    account_->session = nearEnd;
    bool ok = false;
    run(Kind::Function, &ok);
    QVERIFY(ok);
    QCOMPARE(account_->renewals, 1);
    QVERIFY(service_->lastRequest(pathOf(Kind::Function)).bearer() != nearEnd.accessToken);

    const ZelvanoSession sixty = service_->issueSession("user-anna", clock_->now().addSecs(60));
    account_->session = sixty;
    run(Kind::Function, &ok);
    QVERIFY(ok);
    // Still 1 from the first half: the session with 60 s left added no renewal, and its own token
    // was sent.
    QCOMPARE(account_->renewals, 1);
    QCOMPARE(service_->lastRequest(pathOf(Kind::Function)).bearer(), sixty.accessToken);
}

void TestAuthorisedCalls::typedReadDecodesRows()
{
    struct Kontakt {
        QString id;
        QString name;
    };
    // ok() is asked only after both fields have been read, so it covers both; a row that does not
    // fit gives nullopt instead of a half-filled Kontakt.
    const JsonDecoder<Kontakt> decode = [](const QJsonValue &value) -> std::optional<Kontakt> {
        JsonFields fields(value);
        Kontakt k{fields.text("id"), fields.text("name")};
        return fields.ok() ? std::optional<Kontakt>(k) : std::nullopt;
    };
    // Makes the first read fail, so the typed overload is also taken through the renewal and the
    // repeat before its rows are decoded.
    service_->expireAllAccessTokens();
    AwaitResult<QList<Kontakt>> result;
    authorisedSelect<Kontakt>(*account_, "contacts", {{"select", "id,name"}}, account_.get(), decode,
                              result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.result().ok());
    QCOMPARE(result.result().value().size(), 1);
    QCOMPARE(result.result().value().at(0).name, QString("Anna"));
    QCOMPARE(account_->renewals, 1);
}

QTEST_GUILESS_MAIN(TestAuthorisedCalls)
#include "tst_authorised_calls.moc"
