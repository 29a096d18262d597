// The service client against the project's fake service over real HTTPS: what goes on the
// wire, how every answer maps to a result, time-outs, cancelling and TLS trust.

#include "await_result.h"
#include "fake_service.h"
#include "ksip_events.h"
#include "virtual_clock.h"

#include "service/zelvano_client.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>
#include <QWebSocket>

using namespace kavoro;
using testsupport::AwaitResult;
using testsupport::FakeService;

// The data tables carry expected errors in ZelvanoError columns, and Qt Test stores those cells
// through the meta-type system. The macro has to stand outside the namespaces and ahead of the
// first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(kavoro::ZelvanoError)

namespace {

// Expected when a function, pairing or table call fails without a usable text from the service,
// and for their 5xx answers even when these bring a text of their own.
const QString kUnavailable = QStringLiteral("Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.");
// The sign-in counterpart of the text above. The tables expect it for statuses such as 402, 404,
// 500 and 502 whose body holds nothing the client recognises.
const QString kRule6 = QStringLiteral("Anmeldung derzeit nicht moeglich - bitte spaeter erneut versuchen.");

// Exactly one of the two numbers starts with "+". The filter test depends on that: "eq.+4930123"
// must leave c1 alone, while an unfiltered read must return both rows.
QJsonArray contactsRows()
{
    return QJsonArray{QJsonObject{{"id", "c1"}, {"name", "Anna"}, {"nummer", "+4930123"}},
                      QJsonObject{{"id", "c2"}, {"name", "Bernd"}, {"nummer", "0301234"}}};
}

} // namespace

// Qt Test runs init() before each test function and again before each data row, so every case
// starts with its own service, clock and session. A slot ending in _data fills the table for the
// slot of the same name, and the two must agree on column names and types.
class TestZelvanoClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void requestsCarryTheServiceHeaders();
    void queryItemsAreSentUnchangedWithPlusEncoded();
    void signInCallsMapTheirAnswers_data();
    void signInCallsMapTheirAnswers();
    void signInTakesTheSessionFromTheTokenAnswer_data();
    void signInTakesTheSessionFromTheTokenAnswer();
    void renewalAndPairingRedemptionAgainstTheService();
    void signInWithoutPublicKeySendsNothing();
    void logoutEndsNormallyWhateverHappens();
    void functionCallsMapTheirAnswers_data();
    void functionCallsMapTheirAnswers();
    void pairingCallsMapTheirAnswers_data();
    void pairingCallsMapTheirAnswers();
    void tableReadsAndRpcMapTheirAnswers_data();
    void tableReadsAndRpcMapTheirAnswers();
    void typedReadsUseTheStrictDateRule();
    void readsDecodedAsideMatchTheDirectRead_data();
    void readsDecodedAsideMatchTheDirectRead();
    void readDecodedAsideIsDroppedOnceTheContextIsGone();
    void timeOutIsNotACancel_data();
    void timeOutIsNotACancel();
    void cancelIsNotAServiceError();
    void noCallbackOnceTheContextIsGone();
    void tlsRefusesAServerOfAnUnknownCa();
    void caFileFromTheEnvironmentIsTrusted();
    void connectionRefusedIsANetworkFailure();
    void realtimeWebSocketSharesThePort();

private:
    // The tests build their clients as locals from this service and the clock below. Those clients
    // are gone when a test function returns, before the next init() replaces both objects.
    std::unique_ptr<FakeService> service_;
    std::unique_ptr<testsupport::VirtualClock> clock_;
    // The signed-in session that the calls send. Its tokens come from the current service_, so a
    // session from an earlier case must not be carried over.
    ZelvanoSession session_;
};

void TestZelvanoClient::initTestCase()
{
    qRegisterMetaType<ZelvanoError>();
}

// The order matters: the user must exist before a session is issued for it, and the expiry is
// counted from the virtual clock, so clock_ has to be set first. A new service also starts the
// request counts at zero, which the checks for exactly one or two requests rely on.
void TestZelvanoClient::init()
{
    service_ = std::make_unique<FakeService>();
    // A failed check here makes Qt Test skip the test function, so a service that could not open
    // its port is reported once instead of as a series of network errors.
    QVERIFY(service_->isListening());
    clock_ = std::make_unique<testsupport::VirtualClock>();
    // The "+" in the password is deliberate: the sign-in request must carry it in its JSON body
    // exactly as typed, unlike a "+" in a query, which has to be percent-encoded.
    service_->addUser("anna@example.de", "geheim+1", "user-anna");
    service_->seedRows("contacts", contactsRows());
    session_ = service_->issueSession("user-anna", clock_->now().addSecs(3600));
}

// Sends a table read, a function call and a sign-in, then looks at what the service recorded for
// each. The first two must carry the session's access token as bearer, the last one the public
// key.
void TestZelvanoClient::requestsCarryTheServiceHeaders()
{
    const ZelvanoClient client = service_->client(*clock_);

    AwaitResult<QJsonArray> read;
    // The nullptr stands in the place of the context object. With none given, the callback is not
    // tied to the lifetime of another object, so the AwaitResult has to stay alive until the
    // answer is in.
    client.select("contacts", {}, session_, nullptr, read.callback());
    QVERIFY(read.wait());
    QVERIFY(read.result().ok());
    QCOMPARE(read.result().value().size(), 2);
    const auto get = service_->lastRequest("/rest/v1/contacts");
    QCOMPARE(get.method, QByteArray("GET"));
    QCOMPARE(get.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(get.header("Accept"), QByteArray("application/json"));
    QCOMPARE(get.header("apikey"), service_->anonKey().toUtf8());
    QCOMPARE(get.header("Authorization"), "Bearer " + session_.accessToken.toUtf8());
    // No items, no query at all.
    QVERIFY(get.rawQuery.isEmpty());

    // The function sends back the JSON it parsed, so comparing the echo with the original body
    // shows that a text, a false and a number all survive the trip with their types.
    service_->setFunction("softphone-provision", [](const testsupport::FakeRequest &r) {
        return testsupport::FakeResponse::json(200, QJsonObject{{"echo", r.json()}});
    });
    AwaitResult<QJsonValue> call;
    const QJsonObject body{{"aktion", "status"}, {"rotieren", false}, {"anzahl", 2}};
    client.callFunction("softphone-provision", body, session_, nullptr, call.callback());
    QVERIFY(call.wait());
    QVERIFY(call.result().ok());
    QCOMPARE(call.result().value().toObject().value("echo").toObject(), body);
    const auto post = service_->lastRequest("/functions/v1/softphone-provision");
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.header("Authorization"), "Bearer " + session_.accessToken.toUtf8());
    QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
    // Compact JSON, no formatting.
    QVERIFY(!post.body.contains('\n'));
    // Indented JSON puts a blank after each colon. The check works because no value in this body
    // contains ": " itself; a body with such a text would fail it even in compact form.
    QVERIFY(!post.body.contains(": "));

    // Requests without a session carry the public key as bearer.
    AwaitResult<ZelvanoSession> signIn;
    client.signIn("anna@example.de", "geheim+1", nullptr, signIn.callback());
    QVERIFY(signIn.wait());
    QVERIFY(signIn.result().ok());
    const auto token = service_->lastRequest("/auth/v1/token");
    QCOMPARE(token.header("Authorization"), "Bearer " + service_->anonKey().toUtf8());
    QCOMPARE(token.rawQuery, QString("grant_type=password"));
    QCOMPARE(token.json(), (QJsonObject{{"email", "anna@example.de"}, {"password", "geheim+1"}}));
}

void TestZelvanoClient::queryItemsAreSentUnchangedWithPlusEncoded()
{
    const ZelvanoClient client = service_->client(*clock_);
    // WHEN a number in international form is a filter value
    // THEN the service reads "+", not a space, and every other character arrives as given.
    const ZelvanoQueryItems items{{"nummer", "eq.+4930123"}, {"select", "id,name"}, {"notiz", "50% & mehr=ja #1"}};
    AwaitResult<QJsonArray> read;
    client.select("contacts", items, session_, nullptr, read.callback());
    QVERIFY(read.wait());
    QVERIFY(read.result().ok());
    const auto request = service_->lastRequest("/rest/v1/contacts");
    // Pins the exact bytes up to the last value: "+" becomes %2B and the comma stays unescaped.
    // How the last value is escaped is left open here and checked below through its decoded form.
    QVERIFY2(request.rawQuery.startsWith("nummer=eq.%2B4930123&select=id,name&notiz="), qPrintable(request.rawQuery));
    // This check on the raw text is needed beside the decoded ones, because QUrlQuery does not
    // turn "+" into a space. A raw plus could therefore pass the comparisons below although a form
    // decoder would read it as a blank.
    QVERIFY(!request.rawQuery.contains('+'));
    const auto received = request.query().queryItems(QUrl::FullyDecoded);
    QCOMPARE(received.size(), 3);
    QCOMPARE(received.at(0), (QPair<QString, QString>("nummer", "eq.+4930123")));
    QCOMPARE(received.at(2), (QPair<QString, QString>("notiz", "50% & mehr=ja #1")));
    // The service filtered by the decoded value: only Anna's row matches.
    QCOMPARE(read.result().value().size(), 1);
    // Ties the encoding to its effect: had the filter arrived as "eq. 4930123", neither stored
    // number would have matched and the list would have been empty.
    QCOMPARE(read.result().value().at(0).toObject().value("id").toString(), QString("c1"));
}

// Each row names the call to make, the answer the service gives and the error that must come out.
// The same answer can mean different things depending on the call, so the call is a column of its
// own.
void TestZelvanoClient::signInCallsMapTheirAnswers_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZelvanoError>("expected");

    // A short name for the function that builds errors of the auth kind. It keeps the rows
    // readable and sets them apart from the server errors, which also carry a status.
    const auto auth = &ZelvanoError::auth;
    QTest::newRow("sign-in invalid_grant")
        << "signIn" << 400 << QByteArray(R"({"error":"invalid_grant"})") << auth("E-Mail oder Passwort ist falsch.");
    // The same body as in the row above, but a refused refresh token means that the session has
    // ended, not that a password was wrong. Merging the two cases would show a password message to
    // somebody who typed none.
    QTest::newRow("renewal invalid_grant")
        << "refresh" << 400 << QByteArray(R"({"error":"invalid_grant"})") << ZelvanoError::sessionExpired();
    QTest::newRow("sign-in not confirmed") << "signIn" << 400 << QByteArray(R"({"msg":"Email not confirmed"})")
                                           << auth("Die E-Mail-Adresse ist noch nicht bestaetigt.");
    QTest::newRow("sign-in 429") << "signIn" << 429 << QByteArray(R"({"msg":"slow down"})")
                                 << ZelvanoError::server(429, "Zu viele Versuche - bitte kurz warten.");
    // A renewal turned away for too many requests must stay a server error. If it came back as
    // sessionExpired, a caller could drop a session whose refresh token was never judged.
    QTest::newRow("renewal 429 keeps the session")
        << "refresh" << 429 << QByteArray(R"({"msg":"slow down"})")
        << ZelvanoError::server(429, "Zu viele Versuche - bitte kurz warten.");
    // The text is the one used for status 429, but here it is found through error_code in a 400
    // answer, so the error is of the auth kind and carries no status.
    QTest::newRow("rate limit text") << "signIn" << 400 << QByteArray(R"({"error_code":"over_request_rate_limit"})")
                                     << auth("Zu viele Versuche - bitte kurz warten.");
    QTest::newRow("banned") << "signIn" << 403 << QByteArray(R"({"error_code":"user_banned"})")
                            << auth("Dieses Konto ist gesperrt.");
    QTest::newRow("401 other text") << "signIn" << 401 << QByteArray(R"({"message":"nope"})")
                                    << auth("Anmeldung abgelehnt - bitte Zugangsdaten pruefen.");
    // With an unrecognised text the status decides. 401 above gives an auth error asking to check
    // the credentials, while 402, 404 and 502 give server errors that keep their number and use
    // the general text.
    QTest::newRow("402 other text") << "signIn" << 402 << QByteArray(R"({"message":"nope"})")
                                    << ZelvanoError::server(402, kRule6);
    QTest::newRow("404 other text") << "signIn" << 404 << QByteArray(R"({"message":"nope"})")
                                    << ZelvanoError::server(404, kRule6);
    QTest::newRow("502 not JSON") << "signIn" << 502 << QByteArray("<html>bad gateway</html>")
                                  << ZelvanoError::server(502, kRule6);
    // A member of the wrong type spoils the whole error answer: no text, so the status decides.
    QTest::newRow("mistyped member") << "signIn" << 400
                                     << QByteArray(R"({"error_code":42,"msg":"Invalid login credentials"})")
                                     << auth("Anmeldung abgelehnt - bitte Zugangsdaten pruefen.");
    // The body would mean a wrong password for signIn and an ended session for refresh. For a
    // pairing link the useful advice is to pair again, so 400 and 403 share one text whatever the
    // body says, while 500 below falls back to the general one.
    QTest::newRow("magic link 400")
        << "verify" << 400 << QByteArray(R"({"error":"invalid_grant"})")
        << auth("Die Freigabe konnte nicht eingeloest werden - bitte im Dashboard erneut koppeln.");
    QTest::newRow("magic link 403")
        << "verify" << 403 << QByteArray()
        << auth("Die Freigabe konnte nicht eingeloest werden - bitte im Dashboard erneut koppeln.");
    QTest::newRow("magic link 500") << "verify" << 500 << QByteArray(R"({"msg":"boom"})")
                                    << ZelvanoError::server(500, kRule6);
    // A 200 answer from which no complete session can be built counts as a network error. The rows
    // show that a missing refresh_token, an expires_in sent as text, a numeric email and an empty
    // body all end the same way; no partial session is handed out.
    const ZelvanoError unexpected = ZelvanoError::network("unerwartete Antwort der Anmeldung");
    QTest::newRow("no refresh_token") << "signIn" << 200
                                      << QByteArray(R"({"access_token":"a","expires_in":3600,"user":{"id":"u"}})")
                                      << unexpected;
    QTest::newRow("expires_in as text")
        << "refresh" << 200
        << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":"3600","user":{"id":"u"}})")
        << unexpected;
    QTest::newRow("email of wrong type")
        << "signIn" << 200
        << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"id":"u","email":7}})")
        << unexpected;
    QTest::newRow("empty success") << "verify" << 200 << QByteArray() << unexpected;
}

void TestZelvanoClient::signInCallsMapTheirAnswers()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZelvanoError, expected);

    const ZelvanoClient client = service_->client(*clock_);
    // The prefix covers both /auth/v1/token and /auth/v1/verify, so one line prepares the answer
    // for whichever of the three calls the row picks.
    service_->failNext("/auth/v1/", status, body);
    AwaitResult<ZelvanoSession> result;
    if (call == "signIn")
        client.signIn("anna@example.de", "geheim+1", nullptr, result.callback());
    else if (call == "refresh")
        client.refresh(session_, nullptr, result.callback());
    else
        client.verifyMagicLink("hash", "anna@example.de", nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.error());
    QCOMPARE(*result.error(), expected);
    // One request in total means that the client reports the refusal at once and does not try
    // again by itself, not even after 429 or 502.
    QCOMPARE(service_->requestCount("/auth/v1/"), 1);
}

// Shows when the address typed by the user stands in for the one in the answer: if email is
// missing or null. An empty text counts as an answer and is kept, so the last row expects "" and
// not the typed address.
void TestZelvanoClient::signInTakesTheSessionFromTheTokenAnswer_data()
{
    QTest::addColumn<QJsonObject>("user");
    QTest::addColumn<QString>("email");

    QTest::newRow("email answered") << QJsonObject{{"id", "u1"}, {"email", "dienst@example.de"}} << "dienst@example.de";
    QTest::newRow("no email") << QJsonObject{{"id", "u1"}} << "eingabe@example.de";
    QTest::newRow("null email") << QJsonObject{{"id", "u1"}, {"email", QJsonValue::Null}} << "eingabe@example.de";
    QTest::newRow("empty email") << QJsonObject{{"id", "u1"}, {"email", ""}} << "";
}

void TestZelvanoClient::signInTakesTheSessionFromTheTokenAnswer()
{
    QFETCH(QJsonObject, user);
    QFETCH(QString, email);

    // Replaces the token route with a fixed answer. The lambda keeps its own copy of user because
    // the service calls it later, and the "extra" member shows that unknown fields do not spoil
    // the answer.
    service_->setRoute("POST", "/auth/v1/token", [user](const testsupport::FakeRequest &) {
        return testsupport::FakeResponse::json(
            200,
            QJsonObject{
                {"access_token", "at"}, {"refresh_token", "rt"}, {"expires_in", 1800}, {"user", user}, {"extra", 1}});
    });
    const ZelvanoClient client = service_->client(*clock_);
    AwaitResult<ZelvanoSession> result;
    client.signIn("eingabe@example.de", "pw", nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.result().ok());
    // The expiry is the clock's time plus expires_in, here 1800 s. It can be compared exactly
    // because the test never advances the virtual clock between the answer and this line.
    const ZelvanoSession expected{"at", "rt", clock_->now().addSecs(1800), "u1", email};
    QCOMPARE(result.result().value(), expected);
}

// Runs against the fake's own token handling instead of prepared answers, so the steps build on
// each other: the first renewal uses up the refresh token that the second one then presents again.
void TestZelvanoClient::renewalAndPairingRedemptionAgainstTheService()
{
    const ZelvanoClient client = service_->client(*clock_);

    AwaitResult<ZelvanoSession> renewed;
    client.refresh(session_, nullptr, renewed.callback());
    QVERIFY(renewed.wait());
    QVERIFY(renewed.result().ok());
    // A new text alone would not prove much, so the next check also asks the service whether it
    // accepts the renewed token.
    QVERIFY(renewed.result().value().accessToken != session_.accessToken);
    QVERIFY(service_->isValidAccessToken(renewed.result().value().accessToken));
    QCOMPARE(service_->lastRequest("/auth/v1/token").rawQuery, QString("grant_type=refresh_token"));
    QCOMPARE(service_->lastRequest("/auth/v1/token").json(), (QJsonObject{{"refresh_token", session_.refreshToken}}));

    // A used refresh token is refused: the renewal reports the session as expired.
    AwaitResult<ZelvanoSession> again;
    client.refresh(session_, nullptr, again.callback());
    QVERIFY(again.wait());
    QVERIFY(again.error());
    QCOMPARE(*again.error(), ZelvanoError::sessionExpired());

    service_->addMagicLink("hash-1", "user-anna");
    AwaitResult<ZelvanoSession> paired;
    // The address is empty on purpose. The request body checked below holds just the type and the
    // token hash, so redeeming a link does not depend on knowing the email.
    client.verifyMagicLink("hash-1", "", nullptr, paired.callback());
    QVERIFY(paired.wait());
    QVERIFY(paired.result().ok());
    QCOMPARE(paired.result().value().userId, QString("user-anna"));
    QCOMPARE(service_->lastRequest("/auth/v1/verify").json(),
             (QJsonObject{{"type", "magiclink"}, {"token_hash", "hash-1"}}));
    QVERIFY(service_->lastRequest("/auth/v1/verify").rawQuery.isEmpty());
}

void TestZelvanoClient::signInWithoutPublicKeySendsNothing()
{
    const ZelvanoClient configured = service_->client(*clock_);
    // Takes base URL and HTTP session from a working client and leaves out the key alone, so the
    // refusal below can have no other cause.
    const ZelvanoClient client(configured.baseURL(), QString(), configured.session());
    AwaitResult<ZelvanoSession> result;
    client.signIn("anna@example.de", "geheim+1", nullptr, result.callback());
    // The callback must not run inside signIn(), even though the error is known without any
    // traffic. Callers can rely on the call returning before its answer arrives, the same as for a
    // real request.
    QVERIFY(!result.arrived());
    QVERIFY(result.wait());
    QVERIFY(result.error());
    QCOMPARE(*result.error(),
             ZelvanoError::auth("Diese App-Version ist nicht fuer die Zelvano-Anmeldung konfiguriert - "
                                "bitte den Fallback (QR-Code) nutzen."));
    QCOMPARE(service_->requestCount(), 0);

    // Without a key the other calls still go out, with an empty key.
    service_->setAnonKey(QString());
    AwaitResult<QJsonArray> read;
    client.select("contacts", {}, session_, nullptr, read.callback());
    QVERIFY(read.wait());
    QCOMPARE(service_->lastRequest().header("apikey"), QByteArray(""));
    // With no session passed, the bearer is the public key, which is empty here, so "Bearer " with
    // its trailing blank is all that remains. makeRequest() merely builds the request; it is
    // inspected without being sent.
    QCOMPARE(client.makeRequest("/auth/v1/token", {}, std::nullopt).rawHeader("Authorization"), QByteArray("Bearer "));
}

// The callback takes no result, so the counter is all a caller can observe. It must go up by one
// after a success, after a 500 answer and when nothing can be reached, because signing out locally
// must not hang on the service.
void TestZelvanoClient::logoutEndsNormallyWhateverHappens()
{
    const ZelvanoClient client = service_->client(*clock_);
    int done = 0;
    client.logout(session_, nullptr, [&done] { ++done; });
    QTRY_COMPARE(done, 1);
    QVERIFY(!service_->isValidAccessToken(session_.accessToken));
    const auto request = service_->lastRequest("/auth/v1/logout");
    QCOMPARE(request.rawQuery, QString("scope=local"));
    QCOMPARE(request.header("Authorization"), "Bearer " + session_.accessToken.toUtf8());

    service_->failNext("/auth/v1/logout", 500, "{}");
    client.logout(session_, nullptr, [&done] { ++done; });
    QTRY_COMPARE(done, 2);

    // A port on which nothing listens makes the connection itself fail, which is a different path
    // from the 500 answer above.
    const int closedPort = testsupport::freePort();
    const ZelvanoClient offline(QUrl(QStringLiteral("https://localhost:%1").arg(closedPort)), "k", client.session());
    offline.logout(session_, nullptr, [&done] { ++done; });
    QTRY_COMPARE(done, 3);
}

// The rules behind the rows: 401 ends the session whatever the body says, any other 4xx passes on
// an "error" text of 1 to 200 characters, and everything else gets the general text. A success
// must also carry JSON.
void TestZelvanoClient::functionCallsMapTheirAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZelvanoError>("expected");

    const QString exactly200(200, QLatin1Char('x'));
    // 200 characters as the user sees them, each two UTF-16 units (a + combining diaeresis).
    QString combined;
    // The loop yields 400 UTF-16 units for 200 visible characters. A limit measured with
    // QString::size() would reject this text, so the row keeps the limit tied to what the user
    // sees.
    for (int i = 0; i < 200; ++i) combined += QStringLiteral("a\u0308");
    const auto errorBody = [](const QJsonValue &value) {
        return QJsonDocument(QJsonObject{{"error", value}}).toJson();
    };

    QTest::newRow("401 with a body") << 401 << errorBody("Kein Zugriff") << ZelvanoError::sessionExpired();
    QTest::newRow("403 error text") << 403 << errorBody("Kein Zugriff") << ZelvanoError::server(403, "Kein Zugriff");
    // The same body as in the 403 row, yet the text is dropped: wording from a failing server is
    // not shown, while the status stays in the error.
    QTest::newRow("503 error text") << 503 << errorBody("Kein Zugriff") << ZelvanoError::server(503, kUnavailable);
    QTest::newRow("422 exactly 200") << 422 << errorBody(exactly200) << ZelvanoError::server(422, exactly200);
    // One character past the limit replaces the whole text. It is not cut to 200, which could
    // leave half a sentence on screen.
    QTest::newRow("422 with 201") << 422 << errorBody(exactly200 + "y") << ZelvanoError::server(422, kUnavailable);
    QTest::newRow("200 combined characters") << 409 << errorBody(combined) << ZelvanoError::server(409, combined);
    QTest::newRow("empty text") << 409 << errorBody("") << ZelvanoError::server(409, kUnavailable);
    QTest::newRow("null text") << 409 << errorBody(QJsonValue::Null) << ZelvanoError::server(409, kUnavailable);
    QTest::newRow("not JSON") << 409 << QByteArray("oops") << ZelvanoError::server(409, kUnavailable);
    // Functions report their text under "error". A "message" member is ignored here, the reverse
    // of the table reads further down.
    QTest::newRow("message form only") << 409 << QByteArray(R"({"message":"falsches Feld"})")
                                       << ZelvanoError::server(409, kUnavailable);
    QTest::newRow("2xx not JSON") << 200 << QByteArray("<html>")
                                  << ZelvanoError::network("unerwartete Antwort von softphone-provision");
    // A 204 is a success in HTTP terms, but the callers expect a value, so an empty answer is
    // treated like one that is not JSON.
    QTest::newRow("204 no body") << 204 << QByteArray()
                                 << ZelvanoError::network("unerwartete Antwort von softphone-provision");
}

void TestZelvanoClient::functionCallsMapTheirAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZelvanoError, expected);

    const ZelvanoClient client = service_->client(*clock_);
    service_->failNext("/functions/v1/softphone-provision", status, body);
    AwaitResult<QJsonValue> result;
    client.callFunction("softphone-provision", QJsonObject{{"aktion", "status"}}, session_, nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.error());
    QCOMPARE(*result.error(), expected);
    // An unreadable answer shows the general text with the reason in brackets. Other network
    // errors, such as the time-out tested below, are worded as a failed connection instead, so the
    // description depends on the reason and not on the kind alone.
    if (expected.kind() == ZelvanoError::Kind::Network)
        QCOMPARE(result.error()->description(),
                 QStringLiteral("Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete "
                                "Antwort von softphone-provision)"));
}

// The pairing call runs without a session, so a 401 cannot mean an expired one. 4xx answers become
// auth errors with the service's text, or with the general text if there is none, while 5xx
// answers stay server errors.
void TestZelvanoClient::pairingCallsMapTheirAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZelvanoError>("expected");

    QTest::newRow("401 error text") << 401 << QByteArray(R"({"error":"Code ungueltig"})")
                                    << ZelvanoError::auth("Code ungueltig");
    QTest::newRow("404 no body") << 404 << QByteArray() << ZelvanoError::auth(kUnavailable);
    QTest::newRow("500 error text") << 500 << QByteArray(R"({"error":"boom"})")
                                    << ZelvanoError::server(500, kUnavailable);
    QTest::newRow("2xx not JSON") << 200 << QByteArray("nein")
                                  << ZelvanoError::network("unerwartete Antwort der Kopplung");
}

void TestZelvanoClient::pairingCallsMapTheirAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZelvanoError, expected);

    const ZelvanoClient client = service_->client(*clock_);
    service_->failNext("/functions/v1/softphone-kopplung", status, body);
    AwaitResult<QJsonValue> result;
    client.callKopplung(QJsonObject{{"code", "ABCD-1234"}}, nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.error());
    QCOMPARE(*result.error(), expected);
    // No session exists yet while pairing, so the bearer must be the public key and not a token
    // left over from elsewhere.
    QCOMPARE(service_->lastRequest().header("Authorization"), "Bearer " + service_->anonKey().toUtf8());
}

void TestZelvanoClient::tableReadsAndRpcMapTheirAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZelvanoError>("expected");

    // The message names the table or the function that was called, so the two kinds of call need
    // separate expected values.
    const ZelvanoError contacts = ZelvanoError::network("unerwartete Antwort von contacts");
    const ZelvanoError setzen = ZelvanoError::network("unerwartete Antwort von softphone_praesenz_setzen");
    QTest::newRow("read empty body") << "select" << 200 << QByteArray() << contacts;
    QTest::newRow("read object for list") << "select" << 200 << QByteArray(R"({"id":"c1"})") << contacts;
    QTest::newRow("read 401 with message")
        << "select" << 401 << QByteArray(R"({"message":"kurz"})") << ZelvanoError::sessionExpired();
    QTest::newRow("read 403 message") << "select" << 403 << QByteArray(R"({"message":"Keine Berechtigung"})")
                                      << ZelvanoError::server(403, "Keine Berechtigung");
    // Table reads take their text from "message", so the same words under "error" are not used and
    // the general text appears. Together with the row above, this keeps the two answer forms
    // apart.
    QTest::newRow("read 403 error form") << "select" << 403 << QByteArray(R"({"error":"Keine Berechtigung"})")
                                         << ZelvanoError::server(403, kUnavailable);
    QTest::newRow("read 500") << "select" << 500 << QByteArray(R"({"message":"kaputt"})")
                              << ZelvanoError::server(500, kUnavailable);
    QTest::newRow("rpc 204 no body") << "rpc" << 204 << QByteArray() << setzen;
    QTest::newRow("rpc 401") << "rpc" << 401 << QByteArray() << ZelvanoError::sessionExpired();
    QTest::newRow("rpc 409 message") << "rpc" << 409 << QByteArray(R"({"message":"Konflikt"})")
                                     << ZelvanoError::server(409, "Konflikt");
}

void TestZelvanoClient::tableReadsAndRpcMapTheirAnswers()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZelvanoError, expected);

    const ZelvanoClient client = service_->client(*clock_);
    if (kind == "select") {
        service_->failNext("/rest/v1/contacts", status, body);
        AwaitResult<QJsonArray> result;
        client.select("contacts", {}, session_, nullptr, result.callback());
        QVERIFY(result.wait());
        QVERIFY(result.error());
        QCOMPARE(*result.error(), expected);
    } else {
        service_->failNext("/rest/v1/rpc/softphone_praesenz_setzen", status, body);
        AwaitResult<QJsonValue> result;
        client.rpc("softphone_praesenz_setzen", QJsonObject{{"p_status", "verfuegbar"}}, session_, nullptr,
                   result.callback());
        QVERIFY(result.wait());
        QVERIFY(result.error());
        QCOMPARE(*result.error(), expected);
        // The remote procedure must be sent as POST because its arguments travel in the JSON body.
        QCOMPARE(service_->lastRequest().method, QByteArray("POST"));
    }
    // Counted over all paths, so neither a retry nor a hidden renewal after the 401 rows would go
    // unnoticed.
    QCOMPARE(service_->requestCount(), 1);
}

namespace {

struct Zeile {
    QString id;
    QDateTime erstellt;
};

// Reads both fields first and asks once at the end whether all of them were valid. The values in
// row mean nothing until ok() has been checked, and nullopt for a single row makes the whole read
// fail.
std::optional<Zeile> decodeZeile(const QJsonValue &value)
{
    JsonFields fields(value);
    Zeile row{fields.text("id"), fields.date("erstellt")};
    if (!fields.ok()) return std::nullopt;
    return row;
}

} // namespace

void TestZelvanoClient::typedReadsUseTheStrictDateRule()
{
    const ZelvanoClient client = service_->client(*clock_);
    // Row a has no offset and is taken as UTC, with .5 meaning 500 ms. Row b is an hour ahead, so
    // 08:15:30 becomes 07:15:30 UTC, and its six decimals come down to 123 ms.
    service_->seedRows("telefonie_waehlauftraege",
                       QJsonArray{QJsonObject{{"id", "a"}, {"erstellt", "2025-03-01T08:15:30.5"}},
                                  QJsonObject{{"id", "b"}, {"erstellt", "2025-03-01T08:15:30.123456+01:00"}}});
    AwaitResult<QList<Zeile>> rows;
    client.select<Zeile>("telefonie_waehlauftraege", {}, session_, nullptr, decodeZeile, rows.callback());
    QVERIFY(rows.wait());
    QVERIFY(rows.result().ok());
    QCOMPARE(rows.result().value().size(), 2);
    QCOMPARE(rows.result().value().at(0).erstellt,
             QDateTime::fromString("2025-03-01T08:15:30.500Z", Qt::ISODateWithMs));
    QCOMPARE(rows.result().value().at(1).erstellt,
             QDateTime::fromString("2025-03-01T07:15:30.123Z", Qt::ISODateWithMs));

    // One row with a date-only text spoils the whole read.
    service_->seedRows("telefonie_waehlauftraege", QJsonArray{QJsonObject{{"id", "a"}, {"erstellt", "2025-03-01"}}});
    AwaitResult<QList<Zeile>> bad;
    client.select<Zeile>("telefonie_waehlauftraege", {}, session_, nullptr, decodeZeile, bad.callback());
    QVERIFY(bad.wait());
    QVERIFY(bad.error());
    QCOMPARE(*bad.error(), ZelvanoError::network("unerwartete Antwort von telefonie_waehlauftraege"));
}

void TestZelvanoClient::readsDecodedAsideMatchTheDirectRead_data()
{
    // Either rows served as stored (status 0) or one failing answer.
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The ids run b, a, c, so the rows are sorted neither by id nor by time. If the read decoded
    // aside sorted or mixed its rows, the comparison by position would show it.
    const QJsonArray good{QJsonObject{{"id", "b"}, {"erstellt", "2025-03-01T08:15:30.5"}},
                          QJsonObject{{"id", "a"}, {"erstellt", "2025-03-01T08:15:30.123456+01:00"}},
                          QJsonObject{{"id", "c"}, {"erstellt", "2025-03-02T00:00:00Z"}}};
    // The assignment makes a copy, so appending the bad row leaves good unchanged for the other
    // cases.
    QJsonArray oneBad = good;
    oneBad.append(QJsonObject{{"id", "d"}, {"erstellt", "2025-03-01"}});
    QTest::newRow("rows in the service's order") << good << 0 << QByteArray();
    QTest::newRow("empty page") << QJsonArray{} << 0 << QByteArray();
    QTest::newRow("one bad row spoils the page") << oneBad << 0 << QByteArray();
    // The rows are stored in this case as well, but the prepared answer takes their place, so they
    // should never reach the decoder.
    QTest::newRow("empty body") << good << 200 << QByteArray();
    QTest::newRow("object for list") << good << 200 << QByteArray(R"({"id":"a"})");
    QTest::newRow("not JSON") << good << 200 << QByteArray("[{\"id\":");
    QTest::newRow("expired session") << good << 401 << QByteArray(R"({"message":"kurz"})");
    QTest::newRow("refused with message") << good << 403 << QByteArray(R"({"message":"Keine Berechtigung"})");
    QTest::newRow("server failure") << good << 500 << QByteArray(R"({"message":"kaputt"})");
}

// Reads the same table twice, first with the plain typed read and then with the one that decodes
// on another thread. The first result is the yardstick, so the two must agree on rows, order and
// errors without a second list of expected values.
void TestZelvanoClient::readsDecodedAsideMatchTheDirectRead()
{
    QFETCH(QJsonArray, rows);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const QString table = QStringLiteral("telefonie_waehlauftraege");
    service_->seedRows(table, rows);
    // The count of 2 lets the failure serve both reads. With one, the second read would get the
    // stored rows and the comparison would be between different answers.
    if (status) service_->failNext("/rest/v1/" + table, status, body, 2);
    const ZelvanoClient client = service_->client(*clock_);

    AwaitResult<QList<Zeile>> direct;
    client.select<Zeile>(table, {}, session_, nullptr, decodeZeile, direct.callback());
    QVERIFY(direct.wait());

    // The aside read decodes every row away from this thread and answers on it.
    QThread *const here = QThread::currentThread();
    // Held by shared pointers because the decoder is a copyable function object that runs on
    // another thread. Its copies and this test then refer to the same list and flag, whichever of
    // them ends last.
    auto decodedOn = std::make_shared<QList<QThread *>>();
    auto decodedHere = std::make_shared<bool>(false);
    const JsonDecoder<Zeile> recordingDecoder = [decodedOn, decodedHere, here](const QJsonValue &value) {
        // Written from the decoding thread, read only after the answer arrived here.
        decodedOn->append(QThread::currentThread());
        if (QThread::currentThread() == here) *decodedHere = true;
        return decodeZeile(value);
    };
    AwaitResult<QList<Zeile>> aside;
    auto answeredOn = std::make_shared<QThread *>(nullptr);
    auto callback = aside.callback();
    // The wrapper notes the thread before it passes the result on. Callers touch their own objects
    // in this callback, so it has to run on the thread that started the read and not on the one
    // that decoded.
    client.selectDecodedAside<Zeile>(table, {}, session_, nullptr, recordingDecoder,
                                     [answeredOn, callback](ZelvanoResult<QList<Zeile>> result) {
                                         *answeredOn = QThread::currentThread();
                                         callback(std::move(result));
                                     });
    QVERIFY(aside.wait());
    QCOMPARE(*answeredOn, here);
    QVERIFY(!*decodedHere);
    QCOMPARE(aside.calls(), 1);

    QCOMPARE(aside.result().ok(), direct.result().ok());
    if (direct.result().ok()) {
        const QList<Zeile> &expected = direct.result().value();
        const QList<Zeile> &got = aside.result().value();
        QCOMPARE(got.size(), expected.size());
        // Compared field by field and by index, as Zeile has no equality operator and the order of
        // the rows is part of the promise.
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).id, expected.at(i).id);
            QCOMPARE(got.at(i).erstellt, expected.at(i).erstellt);
        }
        // One decoder call per row: none is skipped and none is decoded twice. The count is
        // checked for successful reads alone, because a bad row may end the decoding early.
        QCOMPARE(decodedOn->size(), rows.size());
    } else {
        QVERIFY(aside.error());
        QCOMPARE(*aside.error(), *direct.error());
    }
    QCOMPARE(service_->requestCount("/rest/v1/" + table), 2);
}

void TestZelvanoClient::readDecodedAsideIsDroppedOnceTheContextIsGone()
{
    const ZelvanoClient client = service_->client(*clock_);
    service_->seedRows("telefonie_waehlauftraege",
                       QJsonArray{QJsonObject{{"id", "a"}, {"erstellt", "2025-03-01T08:15:30Z"}}});
    // The decoder holds on the first row until the context is gone.
    auto entered = std::make_shared<QSemaphore>();
    auto proceed = std::make_shared<QSemaphore>();
    // Two semaphores work as a handshake: entered tells the test that decoding has begun, and
    // proceed keeps the decoder waiting until the test lets it go on. This fixes an order that
    // would otherwise depend on timing.
    const JsonDecoder<Zeile> holdingDecoder = [entered, proceed](const QJsonValue &value) {
        entered->release();
        proceed->acquire();
        return decodeZeile(value);
    };
    // A failed check must not leave the decoder held: the session waits for it when it ends.
    const auto freeDecoder = qScopeGuard([proceed] { proceed->release(); });
    auto context = std::make_unique<QObject>();
    AwaitResult<QList<Zeile>> result;
    client.selectDecodedAside<Zeile>("telefonie_waehlauftraege", {}, session_, context.get(), holdingDecoder,
                                     result.callback());
    // Waits until the decoder is really inside the row, so the context disappears in the middle of
    // the work and not before the answer came in. Reading available() leaves the permit where it
    // is.
    QTRY_COMPARE(entered->available(), 1);
    context.reset();
    proceed->release();
    QVERIFY(!result.wait(500));

    // The same read with its context kept answers (the decoder is free again).
    auto kept = std::make_unique<QObject>();
    AwaitResult<QList<Zeile>> answered;
    client.selectDecodedAside<Zeile>("telefonie_waehlauftraege", {}, session_, kept.get(),
                                     JsonDecoder<Zeile>(decodeZeile), answered.callback());
    QVERIFY(answered.wait());
    QVERIFY(answered.result().ok());
    QCOMPARE(answered.result().value().size(), 1);
    // Checked again at the end: the second read has kept the event loop running in the meantime,
    // so a late delivery of the first result would have been counted by now.
    QCOMPARE(result.calls(), 0);
}

// Each row sets the limit under test well below the other one, 15 s against 60 s and 5 s against
// 60 s, so the time-out can come from that limit alone.
void TestZelvanoClient::timeOutIsNotACancel_data()
{
    QTest::addColumn<int>("requestLimitMs");
    QTest::addColumn<int>("idleLimitMs");
    QTest::addColumn<int>("advanceMs");

    QTest::newRow("nothing moves for the idle limit") << 60000 << 15000 << 15000;
    QTest::newRow("the request limit runs out") << 5000 << 60000 << 5000;
}

void TestZelvanoClient::timeOutIsNotACancel()
{
    QFETCH(int, requestLimitMs);
    QFETCH(int, idleLimitMs);
    QFETCH(int, advanceMs);

    const ZelvanoClient client =
        service_->client(*clock_, ZelvanoHttpSession::Limits{std::chrono::milliseconds(requestLimitMs),
                                                             std::chrono::milliseconds(idleLimitMs)});
    service_->stallNext("/rest/v1/contacts");
    AwaitResult<QJsonArray> result;
    client.select("contacts", {}, session_, nullptr, result.callback());
    // The request must have reached the service before the clock moves. Otherwise virtual time
    // could pass before the request is under way, and the step of one millisecond below would
    // prove nothing.
    QTRY_COMPARE(service_->stalledCount(), 1);
    // Stops one millisecond short, at 14999 ms in the first row, where no answer may have come.
    // The last millisecond then triggers the time-out, which fixes the limit exactly and without
    // any real waiting.
    clock_->advance(std::chrono::milliseconds(advanceMs - 1));
    QVERIFY(!result.arrived());
    clock_->advance(std::chrono::milliseconds(1));
    QVERIFY(result.wait());
    QVERIFY(result.error());
    // Both limits give the same error, of the network kind, which a caller can tell apart from a
    // cancel: that one carries no error at all, as the next test shows.
    QCOMPARE(*result.error(), ZelvanoError::network("Zeitueberschreitung"));
    QCOMPARE(result.error()->description(), QStringLiteral("Keine Verbindung zu Zelvano: Zeitueberschreitung"));
    QCOMPARE(result.calls(), 1);
}

void TestZelvanoClient::cancelIsNotAServiceError()
{
    const ZelvanoClient client = service_->client(*clock_);
    service_->stallNext("/functions/v1/softphone-provision");
    service_->setFunction("softphone-provision",
                          [](const auto &) { return testsupport::FakeResponse::json(200, QJsonObject{}); });
    AwaitResult<QJsonValue> result;
    ZelvanoTask task = client.callFunction("softphone-provision", QJsonObject{}, session_, nullptr, result.callback());
    // Cancelling is tested on a request the service already holds, so a connection is open and an
    // answer is outstanding when cancel() is called.
    QTRY_COMPARE(service_->stalledCount(), 1);
    QVERIFY(task.isRunning());
    task.cancel();
    // The cancellation arrives from the event loop, not inside cancel().
    QVERIFY(!result.arrived());
    QVERIFY(result.wait());
    QVERIFY(!result.result().ok());
    // A cancel is a failure without an error. Callers have to ask isCancelled() first, as error()
    // is empty here and must not be dereferenced.
    QVERIFY(result.result().failure().isCancelled());
    QVERIFY(!result.result().failure().error());
    QVERIFY(!task.isRunning());
    // Time running out after the cancel changes nothing.
    clock_->advance(std::chrono::minutes(2));
    // Lets the event loop run so that a time-out set off by the two minutes could still be
    // delivered. The count of one then shows that the cancel was the final answer.
    QTest::qWait(50);
    QCOMPARE(result.calls(), 1);
}

void TestZelvanoClient::noCallbackOnceTheContextIsGone()
{
    const ZelvanoClient client = service_->client(*clock_);
    service_->delayNext("/rest/v1/contacts", 200);
    auto context = std::make_unique<QObject>();
    AwaitResult<QJsonArray> result;
    client.select("contacts", {}, session_, context.get(), result.callback());
    // Makes sure the request is already with the service when the context goes, so the case covers
    // an answer on its way and not a request that was never sent.
    QTRY_COMPARE(service_->requestCount("/rest/v1/contacts"), 1);
    context.reset();
    // The wait of 600 is longer than the delay of 200 set above, so the answer has had time to
    // come back and be dropped. Moving the clock afterwards shows that a time-out does not reach
    // the callback either.
    QVERIFY(!result.wait(600));
    clock_->advance(std::chrono::minutes(2));
    QVERIFY(!result.arrived());
}

void TestZelvanoClient::tlsRefusesAServerOfAnUnknownCa()
{
    // The system's CAs alone: the fake's certificate is not trusted, verification stays on.
    auto untrusting =
        std::make_shared<ZelvanoHttpSession>(*clock_, ZelvanoHttpSession::Limits{}, QList<QSslCertificate>{});
    const ZelvanoClient client(service_->baseUrl(), service_->anonKey(), untrusting);
    AwaitResult<QJsonArray> result;
    client.select("contacts", {}, session_, nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.error());
    QCOMPARE(*result.error(), ZelvanoError::network("sichere Verbindung fehlgeschlagen"));
    // The handshake fails before any HTTP is sent, so neither the access token nor the public key
    // reaches a server whose certificate was refused.
    QCOMPARE(service_->requestCount(), 0);

    // The very same request with the test CA added goes through.
    AwaitResult<QJsonArray> trusted;
    const ZelvanoClient trusting = service_->client(*clock_);
    trusting.select("contacts", {}, session_, nullptr, trusted.callback());
    QVERIFY(trusted.wait());
    QVERIFY(trusted.result().ok());
}

void TestZelvanoClient::caFileFromTheEnvironmentIsTrusted()
{
    // The variable is set just while the HTTP session is being built, so the request further down
    // passes only if the file was read at that point. Removing it at once keeps it from reaching
    // the other tests in this process.
    qputenv("KAVORO_CA_FILE", service_->ca().caFile().toUtf8());
    const ZelvanoClient client(service_->baseUrl(), service_->anonKey(), std::make_shared<ZelvanoHttpSession>());
    qunsetenv("KAVORO_CA_FILE");
    AwaitResult<QJsonArray> result;
    client.select("contacts", {}, session_, nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.result().ok());
}

void TestZelvanoClient::connectionRefusedIsANetworkFailure()
{
    const int closedPort = testsupport::freePort();
    QVERIFY(closedPort > 0);
    const ZelvanoClient fake = service_->client(*clock_);
    const ZelvanoClient client(QUrl(QStringLiteral("https://localhost:%1").arg(closedPort)), "k", fake.session());
    AwaitResult<QJsonArray> result;
    client.select("contacts", {}, session_, nullptr, result.callback());
    QVERIFY(result.wait());
    QVERIFY(result.error());
    // The kind and the start of the text are fixed, the rest is not, because the wording of the
    // actual reason comes from below the client and may differ between systems.
    QCOMPARE(result.error()->kind(), ZelvanoError::Kind::Network);
    QVERIFY(result.error()->description().startsWith("Keine Verbindung zu Zelvano: "));
}

void TestZelvanoClient::realtimeWebSocketSharesThePort()
{
    service_->enableWebSocket();
    const ZelvanoClient client = service_->client(*clock_);
    const QUrl url = client.realtimeURL();
    QCOMPARE(url.scheme(), QString("wss"));
    QCOMPARE(url.port(), int(service_->port()));

    QWebSocket socket;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Adds the test CA to a copy of the default configuration. Verification stays on for this
    // socket, and the default used by other connections is not changed.
    ssl.addCaCertificates(service_->ca().caFile(), QSsl::Pem);
    socket.setSslConfiguration(ssl);
    // Both spies are in place before open() is called, so neither signal can fire unseen.
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy accepted(service_.get(), &FakeService::webSocketConnected);
    socket.open(url);
    QVERIFY(connected.wait(5000));
    // The two ends learn about the connection independently of each other. QTRY_COMPARE accepts a
    // signal that has already come as well as one that is still due, so the order does not matter.
    QTRY_COMPARE(accepted.count(), 1);
    // The test takes over the server's end of the connection. Keeping it in a local leaves the
    // WebSocket open while the ordinary read below uses the same port.
    std::unique_ptr<QWebSocket> serverSide = service_->nextWebSocket();
    QVERIFY(serverSide);
    // The key travels in the query here, not in a header as for the other calls, together with the
    // protocol version.
    QCOMPARE(service_->lastUpgradeRequest().rawQuery, QString("apikey=%1&vsn=1.0.0").arg(service_->anonKey()));

    // Ordinary requests keep working on the same port.
    AwaitResult<QJsonArray> read;
    client.select("contacts", {}, session_, nullptr, read.callback());
    QVERIFY(read.wait());
    QVERIFY(read.result().ok());
}

// Starts a QCoreApplication without a GUI, which gives the tests the event loop that the network
// calls and QTRY macros need. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestZelvanoClient)
#include "tst_zelvano_client.moc"
