// Everything of the service client that needs no server: error texts, the strict date rule,
// the stored session form, configuration, request building, device identity and phases.

#include "await_result.h"

#include "platform/app_paths.h"
#include "service/app_info.h"
#include "service/device_identity.h"
#include "service/zelvano_client.h"
#include "service/json_fields.h"
#include "service/zelvano_phase.h"
#include "service/zelvano_session.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <thread>

using namespace kavoro;

// QTest moves row values through QVariant, so addColumn and QFETCH need a metatype for the types
// used as columns. ZelvanoError and ZelvanoFailure are both column types below.
Q_DECLARE_METATYPE(kavoro::ZelvanoError)
Q_DECLARE_METATYPE(kavoro::ZelvanoFailure)

namespace {

// Expected values go through Qt's own ISO parser, not through parseISO8601Date, so the strict rule
// is not checked against itself. Give it texts ending in Z: without a zone Qt would read local
// time and the result would depend on the machine. A text Qt can't parse gives an invalid date,
// which strictDates() takes as "must be rejected".
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// Each client gets an HTTP session of its own. The tests using this helper only build requests and
// addresses and send nothing, so the hosts need not exist. The default key "anon" turns up again
// in the expected headers of requestBuilding().
ZelvanoClient clientFor(const QString &base, const QString &key = QStringLiteral("anon"))
{
    return ZelvanoClient(QUrl(base), key, std::make_shared<ZelvanoHttpSession>());
}

} // namespace

// QTest runs the private slots in the order declared here, initTestCase() first, and calls each X
// once per row of X_data. A new test has to be declared among the slots to run at all. Environment
// variables and user defaults are shared by the whole process, so a test that changes them sets
// its own start state or clears up at its end.
class TestZelvanoTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void errorDescriptions_data();
    void errorDescriptions();
    void errorEquality();
    void accountErrorMessage_data();
    void accountErrorMessage();

    void strictDates_data();
    void strictDates();
    void dateFieldsOfRecords();

    void sessionRoundTrip();
    void storedSessionForms_data();
    void storedSessionForms();

    void baseUrlIsHttpsOnly_data();
    void baseUrlIsHttpsOnly();
    void informationListFromTheEnvironment();
    void anonKeyAndVersion_data();
    void anonKeyAndVersion();

    void requestBuilding();
    void realtimeAddress();

    void deviceName_data();
    void deviceName();
    void deviceIdentifier_data();
    void deviceIdentifier();
    void deviceIdentifierAheadComesBackLate();

    void phaseEquality();

private:
    // A member, not a local of initTestCase(), because the folder is deleted with its
    // QTemporaryDir and the environment points into it for the rest of the run.
    QTemporaryDir home_;
};

// Points home, configuration and data folder into the temporary folder before any other test runs,
// as the identifier tests write to the user defaults.
void TestZelvanoTexts::initTestCase()
{
    // Has to come first: an invalid QTemporaryDir has an empty path, and the variables below would
    // then name "/config" and "/data" at the root. When this function fails, QTest skips the test
    // functions.
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    qputenv("KAVORO_DATA_DIR", (home_.path() + "/data").toUtf8());
    // A value inherited from the calling shell would replace the embedded list that
    // informationListFromTheEnvironment() looks at first.
    qunsetenv("KAVORO_INFO");
}

void TestZelvanoTexts::errorDescriptions_data()
{
    QTest::addColumn<ZelvanoError>("error");
    QTest::addColumn<QString>("text");

    // Only the network text gets a prefix. Auth and server texts come back as given, and the
    // status 500 does not show in the description.
    QTest::newRow("network") << ZelvanoError::network("kein Internet") << "Keine Verbindung zu Zelvano: kein Internet";
    QTest::newRow("auth") << ZelvanoError::auth("E-Mail oder Passwort ist falsch.")
                          << "E-Mail oder Passwort ist falsch.";
    QTest::newRow("server") << ZelvanoError::server(500, "Nachricht") << "Nachricht";
    QTest::newRow("sessionExpired") << ZelvanoError::sessionExpired()
                                    << "Die Zelvano-Anmeldung ist abgelaufen - bitte neu anmelden.";
}

void TestZelvanoTexts::errorDescriptions()
{
    QFETCH(ZelvanoError, error);
    QFETCH(QString, text);
    QCOMPARE(error.description(), text);
    // Wrapping the error in a ZelvanoFailure must leave its text as it is.
    QCOMPARE(ZelvanoFailure(error).description(), text);
}

void TestZelvanoTexts::errorEquality()
{
    // Same text, different status: the status takes part in the comparison even though
    // description() does not show it.
    QVERIFY(ZelvanoError::server(500, "x") != ZelvanoError::server(503, "x"));
    QVERIFY(ZelvanoError::server(500, "x") == ZelvanoError::server(500, "x"));
    // Equal texts are not enough, the kind must match too. The comparison of sessionExpired with a
    // textless auth error below holds the same rule for the case where no text could tell them
    // apart.
    QVERIFY(ZelvanoError::auth("x") != ZelvanoError::network("x"));
    QVERIFY(ZelvanoError::sessionExpired() == ZelvanoError::sessionExpired());
    QVERIFY(ZelvanoError::sessionExpired() != ZelvanoError::auth(QString()));
    QVERIFY(ZelvanoFailure::cancelled() != ZelvanoFailure(ZelvanoError::network("x")));
}

void TestZelvanoTexts::accountErrorMessage_data()
{
    QTest::addColumn<ZelvanoFailure>("failure");
    QTest::addColumn<QString>("text");

    const QString limit = "Geraetelimit erreicht - bitte im Dashboard ein altes Geraet abmelden.";
    const QString noExtension =
        "Fuer deinen Benutzer ist keine Nebenstelle eingerichtet - bitte im Zelvano-Dashboard anlegen lassen.";
    const QString unavailable = "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.";
    // Three spellings of the device limit lead to one text: capitals with Ä, so the search must
    // ignore case beyond ASCII, mixed case with ä, and the transcription "ae". A 409 without that
    // word keeps the server's own message.
    QTest::newRow("409 umlaut capitals") << ZelvanoFailure(ZelvanoError::server(409, "GERÄTELIMIT erreicht")) << limit;
    QTest::newRow("409 umlaut") << ZelvanoFailure(ZelvanoError::server(409, "Das Gerätelimit ist voll")) << limit;
    QTest::newRow("409 ae small") << ZelvanoFailure(ZelvanoError::server(409, "geraetelimit")) << limit;
    QTest::newRow("409 other") << ZelvanoFailure(ZelvanoError::server(409, "Schon registriert")) << "Schon registriert";
    // For 404 and 423 the status alone decides: "not found" and "locked" are replaced by advice
    // the user can act on. The 500 row below shows the opposite, a server message passed on
    // unchanged.
    QTest::newRow("404 own message") << ZelvanoFailure(ZelvanoError::server(404, "not found")) << noExtension;
    QTest::newRow("423") << ZelvanoFailure(ZelvanoError::server(423, "locked"))
                         << "Deine Nebenstelle ist gesperrt - bitte im Zelvano-Dashboard entsperren lassen.";
    QTest::newRow("500 unavailable") << ZelvanoFailure(ZelvanoError::server(500, unavailable)) << unavailable;
    QTest::newRow("sessionExpired") << ZelvanoFailure(ZelvanoError::sessionExpired())
                                    << "Die Zelvano-Anmeldung ist abgelaufen - bitte neu anmelden.";
    QTest::newRow("network") << ZelvanoFailure(ZelvanoError::network("Zeitueberschreitung"))
                             << "Keine Verbindung zu Zelvano: Zeitueberschreitung";
    // The last two rows are failures without a ZelvanoError inside, so the message function has to
    // cope with those as well.
    QTest::newRow("cancelled") << ZelvanoFailure::cancelled() << "Vorgang abgebrochen";
    QTest::newRow("other failure") << ZelvanoFailure::other("JSON-Serialisierung fehlgeschlagen")
                                   << "JSON-Serialisierung fehlgeschlagen";
}

void TestZelvanoTexts::accountErrorMessage()
{
    QFETCH(ZelvanoFailure, failure);
    QFETCH(QString, text);
    QCOMPARE(zelvanoErrorMessage(failure), text);
}

void TestZelvanoTexts::strictDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date

    QTest::newRow("Z") << "2025-03-01T08:15:30Z" << utc("2025-03-01T08:15:30.000Z");
    QTest::newRow("millis") << "2025-03-01T08:15:30.123Z" << utc("2025-03-01T08:15:30.123Z");
    // Digits beyond milliseconds are cut off: .123456 becomes 123 ms.
    QTest::newRow("micros with offset") << "2025-03-01T08:15:30.123456+00:00" << utc("2025-03-01T08:15:30.123Z");
    // A fraction changes the zone rule: with a dot after the seconds the zone may be missing and
    // UTC is assumed, while the same time without a dot is refused in the "no zone" row. The digit
    // counts as a tenth, so .5 is 500 ms and not 5 ms.
    QTest::newRow("one digit, no zone") << "2025-03-01T08:15:30.5" << utc("2025-03-01T08:15:30.500Z");
    // The dot alone is enough for the lenient zone rule; no digits after it mean 0 ms.
    QTest::newRow("ends after the dot") << "2025-03-01T08:15:30." << utc("2025-03-01T08:15:30.000Z");
    // The offset is subtracted: 08:15:30 at +02:00 is 06:15:30 UTC. In the next row 23:30 at
    // -01:30 becomes 01:00 UTC and carries over day, month and year.
    QTest::newRow("positive offset") << "2025-03-01T08:15:30+02:00" << utc("2025-03-01T06:15:30.000Z");
    QTest::newRow("negative offset") << "2025-12-31T23:30:00-01:30" << utc("2026-01-01T01:00:00.000Z");
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << utc("2024-02-29T00:00:00.000Z");
    QTest::newRow("date only") << "2025-03-01" << QDateTime();
    QTest::newRow("space for T") << "2025-03-01 08:15:30Z" << QDateTime();
    QTest::newRow("no zone") << "2025-03-01T08:15:30" << QDateTime();
    QTest::newRow("no seconds") << "2025-03-01T08:15Z" << QDateTime();
    QTest::newRow("small t and z") << "2025-03-01t08:15:30z" << QDateTime();
    QTest::newRow("offset without colon") << "2025-03-01T08:15:30+0200" << QDateTime();
    QTest::newRow("no leap day") << "2025-02-29T08:15:30Z" << QDateTime();
    QTest::newRow("hour 24") << "2025-03-01T24:00:00Z" << QDateTime();
    QTest::newRow("offset hour 24") << "2025-03-01T08:15:30+24:00" << QDateTime();
    QTest::newRow("trailing junk") << "2025-03-01T08:15:30Zjunk" << QDateTime();
    // Arabic-Indic digits count as digits in Unicode, so a check by character class alone would
    // let them in. Only 0 to 9 are accepted.
    QTest::newRow("other digits") << QString::fromUtf8("٢٠٢٥-03-01T08:15:30Z") << QDateTime();
    // The leniency for fractions needs a time in front of the dot; a bare date does not gain one
    // from it.
    QTest::newRow("date with fraction") << "2025-03-01.5" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TestZelvanoTexts::strictDates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> parsed = parseISO8601Date(text);
    // Compares presence first, so a text wrongly accepted or wrongly refused fails here, before
    // the optional is read.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed) {
        QCOMPARE(*parsed, expected);
        // QDateTime's == compares instants only and would accept the same moment in local time, so
        // the UTC form needs a check of its own.
        QCOMPARE(parsed->timeSpec(), Qt::UTC);
    }
}

void TestZelvanoTexts::dateFieldsOfRecords()
{
    JsonFields good(QJsonObject{{"am", "2025-03-01T08:15:30Z"}, {"bis", QJsonValue::Null}});
    QCOMPARE(good.date("am"), utc("2025-03-01T08:15:30.000Z"));
    // A JSON null in an optional field is "no value" and not an error, which is why ok() must
    // still hold afterwards.
    QVERIFY(!good.optionalDate("bis"));
    QVERIFY(good.ok());

    JsonFields dateOnly(QJsonObject{{"am", "2025-03-01"}});
    // The returned date is ignored on purpose: a failed read is recorded in the JsonFields object
    // and asked for through error() or ok().
    dateOnly.date("am");
    QCOMPARE(dateOnly.error(), QString("Kein ISO-8601-Datum: 2025-03-01"));

    // A date must be a text: a number is a type mismatch, not a date.
    JsonFields number(QJsonObject{{"am", 1740816930}});
    number.date("am");
    QVERIFY(!number.ok());
}

void TestZelvanoTexts::sessionRoundTrip()
{
    // The 250 ms are there to show that the fraction survives the way through a JSON number.
    const ZelvanoSession session{"at.1", "rt.1", utc("2026-12-16T10:15:00.250Z"), "user-1", "anna@example.de"};
    const std::optional<ZelvanoSession> back = ZelvanoSession::fromJson(session.toJson());
    QVERIFY(back);
    QCOMPARE(*back, session);

    // The stored form: seconds since 2001-01-01 UTC as a JSON number.
    const ZelvanoSession early{"a", "r", utc("2001-01-01T00:00:10.250Z"), "u", ""};
    const QJsonObject object = QJsonDocument::fromJson(early.toJson()).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order toJson()
    // writes. It is also complete: an added or renamed field changes the stored form and fails
    // here.
    QCOMPARE(object.keys(), (QStringList{"accessToken", "email", "expiresAt", "refreshToken", "userId"}));
    // The moment lies 10 seconds and 250 ms after the start of 2001, hence 10.25. A count from
    // 1970 would be larger by 978307200.
    QCOMPARE(object.value("expiresAt").toDouble(), 10.25);
    QCOMPARE(object.value("email").toString(), QString(""));

    ZelvanoSession other = session;
    // One millisecond is enough to make two sessions differ; equality does not round the expiry.
    other.expiresAt = other.expiresAt.addMSecs(1);
    QVERIFY(other != session);
}

void TestZelvanoTexts::storedSessionForms_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");

    // Fields may come in any order, and the number may carry more digits than milliseconds can
    // hold. 787572000 seconds after the start of 2001 is 2025-12-16 10:00:00 UTC.
    QTest::newRow("Swift-style fraction")
        << QByteArray(R"({"email":"e","userId":"u","expiresAt":787572000.123456,"refreshToken":"r","accessToken":"a"})")
        << true;
    QTest::newRow("expiresAt as text")
        << QByteArray(
               R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-01-01T00:00:00Z","userId":"u","email":"e"})")
        << false;
    QTest::newRow("email missing") << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"userId":"u"})")
                                   << false;
    // Null counts like a missing field. An empty email, in contrast, is a valid value, as the
    // `early` session in sessionRoundTrip() shows.
    QTest::newRow("email null")
        << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"userId":"u","email":null})") << false;
    QTest::newRow("not JSON") << QByteArray("{kaputt") << false;
    QTest::newRow("array") << QByteArray("[]") << false;
}

void TestZelvanoTexts::storedSessionForms()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QCOMPARE(ZelvanoSession::fromJson(json).has_value(), readable);
}

void TestZelvanoTexts::baseUrlIsHttpsOnly_data()
{
    // The column holds a QJsonValue and not a QString so that rows can also carry a number or no
    // value at all.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("expected"); // empty: the built-in default

    QTest::newRow("https") << QJsonValue("https://projekt.zelvano.example") << "https://projekt.zelvano.example";
    QTest::newRow("https with port") << QJsonValue("https://localhost:8443") << "https://localhost:8443";
    QTest::newRow("http") << QJsonValue("http://projekt.zelvano.example") << "";
    // QUrl lower-cases the scheme while parsing, so looking at the parsed scheme alone would
    // accept this one. The rule is about the text as written.
    QTest::newRow("upper-case HTTPS") << QJsonValue("HTTPS://projekt.zelvano.example") << "";
    QTest::newRow("wss") << QJsonValue("wss://projekt.zelvano.example") << "";
    QTest::newRow("does not parse") << QJsonValue("https://pro jekt.example") << "";
    // The scheme is right and only the host is missing, so a test of the scheme is not enough.
    QTest::newRow("no host") << QJsonValue("https:") << "";
    QTest::newRow("empty") << QJsonValue("") << "";
    QTest::newRow("not a text") << QJsonValue(42) << "";
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "";
}

void TestZelvanoTexts::baseUrlIsHttpsOnly()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);
    QJsonObject info;
    // Undefined stands for a key that isn't there, so the "absent" row leaves the object empty.
    if (!value.isUndefined()) info.insert("ZelvanoSupabaseURL", value);
    const QUrl url = ZelvanoClient::configuredBaseURL(info);
    if (expected.isEmpty()) {
        QCOMPARE(url, ZelvanoClient::fallbackBaseURL());
        QCOMPARE(url, QUrl(QStringLiteral(KAVORO_DEFAULT_SERVICE_URL)));
    } else {
        QCOMPARE(url, QUrl(expected));
    }
    // The default is set by the build through KAVORO_DEFAULT_SERVICE_URL. It has to keep the https
    // rule as well, since each refused address ends there.
    QCOMPARE(ZelvanoClient::fallbackBaseURL().scheme(), QString("https"));
}

void TestZelvanoTexts::informationListFromTheEnvironment()
{
    // The embedded list is complete and names no service of its own.
    const QJsonObject embedded = appInfo();
    for (const char *key :
         {"ZelvanoSupabaseURL", "ZelvanoSupabaseAnonKey", "CFBundleShortVersionString", "CFBundleVersion"})
        QVERIFY2(embedded.contains(QLatin1String(key)), key);

    QTemporaryDir dir;
    const QString path = dir.filePath("info.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"ZelvanoSupabaseURL":"https://demo.example:9443","ZelvanoSupabaseAnonKey":" demo-key\n","CFBundleShortVersionString":"2.3.4","CFBundleVersion":"77"})");
    // Closing writes out the buffered text; the reads below open the same file by its path.
    file.close();
    qputenv("KAVORO_INFO", path.toUtf8());
    // The calls without an argument take their values from the file named in KAVORO_INFO. As the
    // variable changes twice within this test, the list must be read anew and not kept from an
    // earlier call.
    QCOMPARE(ZelvanoClient::configuredBaseURL(), QUrl("https://demo.example:9443"));
    // The \n in the raw string is a JSON escape, so the key read from the file ends in a real line
    // break. It is trimmed along with the leading space.
    QCOMPARE(ZelvanoClient::configuredAnonKey(), QString("demo-key"));
    QCOMPARE(DeviceIdentity::appVersion(), QString("2.3.4 (77)"));

    // An unreadable replacement leaves every value at its default.
    qputenv("KAVORO_INFO", dir.filePath("fehlt.json").toUtf8());
    QCOMPARE(ZelvanoClient::configuredBaseURL(), ZelvanoClient::fallbackBaseURL());
    QCOMPARE(ZelvanoClient::configuredAnonKey(), QString());
    QCOMPARE(DeviceIdentity::appVersion(), QString("0 (0)"));
    // Later tests are to see the embedded list again.
    qunsetenv("KAVORO_INFO");
}

void TestZelvanoTexts::anonKeyAndVersion_data()
{
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("version");

    QTest::newRow("both") << QJsonObject{{"ZelvanoSupabaseAnonKey", "\t key \r\n"},
                                         {"CFBundleShortVersionString", "1.4.2"},
                                         {"CFBundleVersion", "87"}} // clang-format off
                          << "key" << "1.4.2 (87)";
    // Each part of the version falls back to "0" on its own, so a missing build number does not
    // cost the short version.
    QTest::newRow("no build") << QJsonObject{{"CFBundleShortVersionString", "1.4.2"}} << "" << "1.4.2 (0)";
    QTest::newRow("nothing") << QJsonObject{} << "" << "0 (0)";
    // Numbers are not turned into texts: 1.4 and 87 count as missing and give "0 (0)", not "1.4
    // (87)".
    QTest::newRow("not texts") << QJsonObject{{"ZelvanoSupabaseAnonKey", 5}, {"CFBundleShortVersionString", 1.4}, {"CFBundleVersion", 87}}
                               << "" << "0 (0)";
                                                                    // clang-format on
}

void TestZelvanoTexts::anonKeyAndVersion()
{
    QFETCH(QJsonObject, info);
    QFETCH(QString, key);
    QFETCH(QString, version);
    QCOMPARE(ZelvanoClient::configuredAnonKey(info), key);
    QCOMPARE(appVersion(info), version);
}

void TestZelvanoTexts::requestBuilding()
{
    const ZelvanoClient client = clientFor("https://projekt.example:8443/basis/pfad");
    const QNetworkRequest plain = client.makeRequest("/rest/v1/contacts", {}, QStringLiteral("tok"));
    // The base URL's own path is dropped; no items, no query.
    QCOMPARE(plain.url().toString(QUrl::FullyEncoded), QString("https://projekt.example:8443/rest/v1/contacts"));
    QVERIFY(!plain.url().hasQuery());
    // The whole list is compared, order included, so an additional header fails here too.
    QCOMPARE(plain.rawHeaderList(), (QList<QByteArray>{"Content-Type", "Accept", "apikey", "Authorization"}));
    QCOMPARE(plain.rawHeader("apikey"), QByteArray("anon"));
    QCOMPARE(plain.rawHeader("Authorization"), QByteArray("Bearer tok"));
    // Without a user token the anon key takes its place as bearer; the header is not left out.
    QCOMPARE(client.makeRequest("/auth/v1/token", {}, std::nullopt).rawHeader("Authorization"),
             QByteArray("Bearer anon"));

    // A bare plus in a query is commonly decoded as a space, which would spoil the phone number.
    // So "+49 30" must go out as %2B49%2030, and the percent sign of "100%" as %25. The items keep
    // the order they were given in.
    const QNetworkRequest plus =
        client.makeRequest("/rest/v1/contacts", {{"nummer", "eq.+49 30"}, {"b", "100%"}}, std::nullopt);
    QCOMPARE(plus.url().query(QUrl::FullyEncoded), QString("nummer=eq.%2B49%2030&b=100%25"));
}

void TestZelvanoTexts::realtimeAddress()
{
    // The address is derived from the base URL: https becomes wss, host and port 8443 stay, and
    // the path "/basis" is replaced, not extended.
    const QUrl url = clientFor("https://projekt.example:8443/basis", "k+ey").realtimeURL();
    QCOMPARE(url.scheme(), QString("wss"));
    QCOMPARE(url.host(), QString("projekt.example"));
    QCOMPARE(url.port(), 8443);
    QCOMPARE(url.path(), QString("/realtime/v1/websocket"));
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QCOMPARE(items, (QList<QPair<QString, QString>>{{"apikey", "k+ey"}, {"vsn", "1.0.0"}}));
}

void TestZelvanoTexts::deviceName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");

    // clang-format off
    QTest::newRow("kernel with suffix") << "Buero" << "6.1.0-18-amd64" << "Buero - Computer Linux 6.1.0";
    // The version is brought to three numbers: 6.18 is filled up to 6.18.0, an empty one becomes
    // 0.0.0, and the row above loses everything after 6.1.0.
    QTest::newRow("two numbers") << "Buero" << "6.18" << "Buero - Computer Linux 6.18.0";
    QTest::newRow("no host name") << "" << "14.5.0" << "Computer - Computer Linux 14.5.0";
    QTest::newRow("no version") << "Buero" << "" << "Buero - Computer Linux 0.0.0";
    // clang-format on
}

void TestZelvanoTexts::deviceName()
{
    QFETCH(QString, host);
    QFETCH(QString, version);
    QFETCH(QString, name);
    QCOMPARE(DeviceIdentity::geraeteName(host, "Linux", version), name);
    // Without arguments the name depends on the machine running the test, so only its fixed middle
    // part can be checked.
    QVERIFY(DeviceIdentity::geraeteName().contains(" - Computer "));
}

void TestZelvanoTexts::deviceIdentifier_data()
{
    QTest::addColumn<QByteArray>("keychain"); // null: no item
    QTest::addColumn<QString>("defaults");    // empty: none
    QTest::addColumn<QString>("expected");    // empty: a new identifier
    QTest::addColumn<bool>("keychainWritten");

    // clang-format off
    QTest::newRow("first start") << QByteArray() << "" << "" << true;
    QTest::newRow("keychain only") << QByteArray("aaaaaaaa-1111-2222-3333-444444444444") << ""
                                   << "aaaaaaaa-1111-2222-3333-444444444444" << false;
    // An identifier found in the defaults is copied to the keychain exactly as it stands.
    // Lower-casing it would turn it into a different identifier; only newly made ones have to be
    // lower case.
    QTest::newRow("defaults only, upper case") << QByteArray() << "BBBBBBBB-1111-2222-3333-444444444444"
                                               << "BBBBBBBB-1111-2222-3333-444444444444" << true;
    // The keychain wins, and the defaults are brought into line: "dddd" is replaced by "cccc"
    // while the keychain is not written.
    QTest::newRow("both differ") << QByteArray("cccc") << "dddd" << "cccc" << false;
    // QByteArray("") is empty but not null, so an item exists here without usable content. Like
    // the undecodable bytes of the next row, it is passed over for the defaults and then
    // overwritten.
    QTest::newRow("empty keychain item") << QByteArray("") << "eeee" << "eeee" << true;
    QTest::newRow("keychain not UTF-8") << QByteArray("\xff\xfe") << "ffff" << "ffff" << true;
    // clang-format on
}

void TestZelvanoTexts::deviceIdentifier()
{
    QFETCH(QByteArray, keychain);
    QFETCH(QString, defaults);
    QFETCH(QString, expected);
    QFETCH(bool, keychainWritten);

    // Once where it is asked, once with the reads handed to a thread of its own, as the
    // account hands them to the keychain's worker: the store is then only read there, and
    // the writes, which nobody waits for, are handed on where it is asked.
    for (const bool aside : {false, true}) {
        // An in-memory stand-in for the secret store: this part only needs read and write.
        std::map<QString, QByteArray> items;
        if (!keychain.isNull()) items["zelvano.geraete_id"] = keychain;
        int reads = 0;
        int writes = 0;
        int readsOnAskingThread = 0;
        int writesOnAskingThread = 0;
        const std::thread::id asking = std::this_thread::get_id();
        DeviceIdKeychain access{[&](const QString &key) {
                                    ++reads;
                                    // Adds 1 when the call comes on the asking thread and 0
                                    // otherwise, as == binds tighter than +=.
                                    readsOnAskingThread += std::this_thread::get_id() == asking;
                                    auto it = items.find(key);
                                    return it == items.end() ? SecretResult::notFound() : SecretResult::ok(it->second);
                                },
                                [&](const QString &key, const QByteArray &bytes) {
                                    ++writes;
                                    writesOnAskingThread += std::this_thread::get_id() == asking;
                                    items[key] = bytes;
                                    return true;
                                }};
        QStringList kept;
        if (aside) {
            // Joining at once makes the hand-over synchronous: the reads are done before
            // geraeteId() goes on, and the plain counters are not touched by two threads at the
            // same time.
            access.aside = [](const std::function<void()> &reads) { std::thread(reads).join(); };
            // This hook takes over the write to the defaults, so it has to store the value itself;
            // the check of the user defaults further down relies on it.
            access.keepInDefaults = [&kept](const QString &key, const QString &identifier) {
                kept << identifier;
                userDefaults()->setValue(key, identifier);
            };
        }
        {
            auto settings = userDefaults();
            // The previous row or pass has left its identifier behind; "first start" would
            // otherwise find it.
            settings->remove("zelvano.geraete_id");
            if (!defaults.isEmpty()) settings->setValue("zelvano.geraete_id", defaults);
        }
        QStringList log;
        DeviceIdentity identity(access, [&log](const QString &line) { log.append(line); });

        const QString id = identity.geraeteId();
        if (expected.isEmpty()) {
            // 32 hex digits and 4 hyphens, that is a UUID without braces.
            QCOMPARE(id.size(), 36);
            QCOMPARE(id, id.toLower());
            QVERIFY(!QUuid::fromString(id).isNull());
            QCOMPARE(log, QStringList{"Zelvano: neue Geraete-ID erzeugt"});
        } else {
            QCOMPARE(id, expected);
            QVERIFY(log.isEmpty());
        }
        QCOMPARE(writes > 0, keychainWritten);
        // In the first pass all reads happen on the asking thread, in the second none, while the
        // writes stay on the asking thread in both.
        QCOMPARE(readsOnAskingThread, aside ? 0 : reads);
        QCOMPARE(writesOnAskingThread, writes);
        // The user defaults are written only when they lack the identifier.
        if (aside) QCOMPARE(kept, defaults == id ? QStringList() : QStringList{id});
        // Whatever the starting state, both places must end up with the returned identifier, so
        // that losing one of them later does not change it.
        QCOMPARE(QString::fromUtf8(items["zelvano.geraete_id"]), id);
        QCOMPARE(userDefaults()->value("zelvano.geraete_id").toString(), id);

        // Known from now on: storage is not read again.
        const int readsBefore = reads;
        const int writesBefore = writes;
        QCOMPARE(identity.geraeteId(), id);
        QCOMPARE(reads, readsBefore);
        QCOMPARE(writes, writesBefore);
        QCOMPARE(log.size(), expected.isEmpty() ? 1 : 0);
    }
}

// WHEN the identifier is asked for while its lookup ahead is still on its way THEN the one
// found first stays: a lookup ahead that comes back later neither replaces it nor stores or
// announces a second one.
void TestZelvanoTexts::deviceIdentifierAheadComesBackLate()
{
    std::map<QString, QByteArray> items;
    int writes = 0;
    // The two halves of the lookup are kept here instead of being run, so the test decides when
    // each happens and can ask for the identifier in between.
    std::function<void()> pendingReads, pendingBack;
    DeviceIdKeychain access{[&](const QString &key) {
                                auto it = items.find(key);
                                return it == items.end() ? SecretResult::notFound() : SecretResult::ok(it->second);
                            },
                            [&](const QString &key, const QByteArray &bytes) {
                                ++writes;
                                items[key] = bytes;
                                return true;
                            }};
    access.asideAhead = [&](std::function<void()> reads, std::function<void()> back) {
        pendingReads = std::move(reads);
        pendingBack = std::move(back);
    };
    userDefaults()->remove("zelvano.geraete_id");
    QStringList log;
    DeviceIdentity identity(access, [&log](const QString &line) { log.append(line); });

    // Both places empty: the lookup ahead would make an identifier of its own.
    identity.lookUpAhead();
    // The reads run now and find nothing. The call of geraeteId() that follows makes and stores an
    // identifier, so the result still waiting in pendingBack is out of date by the time it is
    // delivered.
    pendingReads();
    const QString id = identity.geraeteId();
    QVERIFY(!id.isEmpty());
    pendingBack();
    QCOMPARE(identity.geraeteId(), id);
    // One write and one log line: both belong to geraeteId(), and the late return has added
    // neither.
    QCOMPARE(writes, 1);
    QCOMPARE(QString::fromUtf8(items["zelvano.geraete_id"]), id);
    QCOMPARE(userDefaults()->value("zelvano.geraete_id").toString(), id);
    QCOMPARE(log, QStringList{"Zelvano: neue Geraete-ID erzeugt"});

    // Known: nothing is looked up ahead any more.
    pendingReads = nullptr;
    // pendingReads was emptied just before, so it would be set again if this call handed out
    // another lookup.
    identity.lookUpAhead();
    QVERIFY(!pendingReads);
}

void TestZelvanoTexts::phaseEquality()
{
    const QDateTime a = utc("2026-01-01T10:00:00.000Z");
    // The time belongs to the phase's value: one second more makes it a different phase. The text
    // of blocked() counts in the same way.
    QVERIFY(ZelvanoPhase::wartetAufFreigabe(a) != ZelvanoPhase::wartetAufFreigabe(a.addSecs(1)));
    QVERIFY(ZelvanoPhase::wartetAufFreigabe(a) == ZelvanoPhase::wartetAufFreigabe(a));
    QVERIFY(ZelvanoPhase::blocked("x") == ZelvanoPhase::blocked("x"));
    QVERIFY(ZelvanoPhase::blocked("x") != ZelvanoPhase::blocked("y"));
    QVERIFY(ZelvanoPhase::ready() == ZelvanoPhase::ready());
    QVERIFY(ZelvanoPhase::ready() != ZelvanoPhase::provisioning());
    QVERIFY(ZelvanoPhase::signedOut() != ZelvanoPhase::sessionExpired());
}

// Runs on a QCoreApplication, so no display is needed. The include below brings in the moc code,
// which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestZelvanoTexts)
#include "tst_zelvano_texts.moc"
