// Pairing codes as the user enters them (typed, pasted with separators, pasted as a link) and
// the two answers of the service's pairing function.

#include "service/kopplung.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace kavoro;
using namespace kavoro::SoftphoneKopplung;

// Registers the decoded record types with Qt's meta-type system so that they can be columns of the
// data tables and come back through QFETCH. The macro specialises a Qt template, so it has to
// stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(SoftphoneKopplung::Einreichung)
Q_DECLARE_METATYPE(SoftphoneKopplung::Ergebnis)

namespace {

// Turns a test body into the value handed to the fromJson functions. A syntax error gives nullopt,
// which the callers check on its own, so a typo in a test body is not mistaken for a record that
// the decoder refused. An array stays an array; the "not an object" row depends on that.
std::optional<QJsonValue> json(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QDateTime utc(int h, int m, int s, int ms = 0)
{
    // The date is the one used in the JSON bodies, so a row states just the time: utc(10, 5, 0) is
    // 2026-12-16T10:05:00Z.
    return QDateTime(QDate(2026, 12, 16), QTime(h, m, s, ms), QTimeZone::utc());
}

} // namespace

// A slot with a _data partner runs once per row of the table its partner fills. QFETCH looks the
// columns up by name at run time, so renaming a column in one place makes the test fail instead of
// the build.
class TestPairingCode : public QObject {
    Q_OBJECT

private slots:
    void alphabet();
    void normalizeCode_data();
    void normalizeCode();
    void codeFromLink_data();
    void codeFromLink();
    void submitAnswer_data();
    void submitAnswer();
    void pollAnswer_data();
    void pollAnswer();
};

void TestPairingCode::alphabet()
{
    QString accepted;
    // Scans the code units 0 to 0x24F, which covers ASCII, Latin-1 and the first extended Latin
    // blocks. The string compared below therefore also proves what is refused: 0, 1, I, L, O,
    // accented letters and lower-case letters, which normalizeCode has to upper-case first.
    for (char16_t u = 0; u < 0x250; ++u)
        if (isCodeCharacter(QChar(u))) accepted.append(QChar(u));
    QCOMPARE(accepted, QString("23456789ABCDEFGHJKMNPQRSTUVWXYZ"));
}

void TestPairingCode::normalizeCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("code"); // empty: no valid code

    // Typed or pasted codes.
    // clang-format off
    QTest::newRow("lower case with hyphen") << "abcd-efgh" << "ABCDEFGH";
    QTest::newRow("blanks around, line break after") << "  ABCD EFGH \n" << "ABCDEFGH";
    QTest::newRow("blanks and hyphen inside") << "ab cd-ef gh" << "ABCDEFGH";
    QTest::newRow("trailing tab") << "ABCD-EFGH\t" << "ABCDEFGH";
    QTest::newRow("plain") << "WXYZ2345" << "WXYZ2345";
    // A separator after the last character is dropped as well, not just those between two
    // characters.
    QTest::newRow("hyphen after every character") << "A-B-C-D-E-F-G-H-" << "ABCDEFGH";
    QTest::newRow("no-break space inside") << QString("ABCD\u00a0EFGH") << "ABCDEFGH";
    QTest::newRow("line break inside") << "ABCD\r\nEFGH" << "ABCDEFGH";
    QTest::newRow("seven characters") << "ABCD-EFG" << "";
    // Input that is too long is refused, not cut to the first eight characters.
    QTest::newRow("nine characters") << "ABCD-EFGHJ" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("white space only") << " \t\n " << "";
    QTest::newRow("zero") << "ABCD-EFG0" << "";
    QTest::newRow("one") << "1BCD-EFGH" << "";
    QTest::newRow("I") << "ABCD-EFGI" << "";
    // The letter passes through upper-casing and is refused afterwards, because L is missing from
    // the alphabet; it is not mapped to a similar character.
    QTest::newRow("l upper-cased is L") << "abcd-efgl" << "";
    QTest::newRow("o upper-cased is O") << "abcd-efgo" << "";
    QTest::newRow("underscore stays") << "ABCD_EFGH" << "";
    // clang-format on
    QTest::newRow("en dash stays") << QString("ABCD\u2013EFGH") << "";
    // Without the hyphen this is eight characters long, so it is the alphabet and not the length
    // that refuses it.
    QTest::newRow("umlaut") << QString("\u00c4BCD-EFGH") << "";
    // The eight letters before the accent would be a valid code. The accent counts as a character
    // of its own and is not dropped like a separator.
    QTest::newRow("combining accent") << QString("ABCDEFGH\u0301") << "";
    // clang-format off
    QTest::newRow("punctuation") << "ABCD.EFGH" << "";

    // Links and queries.
    QTest::newRow("link") << "https://app.zelvano.de/koppeln?code=abcd-efgh" << "ABCDEFGH";
    // The value decodes to ABCD-EFGH, and the hyphen then goes the same way as a typed one. The
    // fragment "#oben" must not become part of the value.
    QTest::newRow("link with more parameters and a fragment")
        << "https://app.zelvano.de/koppeln?von=dashboard&code=ABCD%2DEFGH#oben" << "ABCDEFGH";
    QTest::newRow("app link") << "zelvano://kopplung?code=abcd-efgh" << "ABCDEFGH";
    QTest::newRow("link with blanks around") << "  https://app.zelvano.de/koppeln?code=abcd-efgh\n" << "ABCDEFGH";
    QTest::newRow("bare query") << "code=abcd-efgh" << "ABCDEFGH";
    QTest::newRow("query with question mark") << "?code=abcd-efgh" << "ABCDEFGH";
    // Separators are dropped after percent-decoding: the value becomes "ABCD EFGH" first and then
    // ABCDEFGH.
    QTest::newRow("encoded blank in the value") << "code=ABCD%20EFGH" << "ABCDEFGH";
    // The lower-case "code=" further back is what makes the text count as a link. The first
    // parameter with a matching name in any case then supplies the value, here "Code" and not
    // "code".
    QTest::newRow("parameter name in any case once code= occurs")
        << "https://app.zelvano.de/koppeln?Code=abcd-efgh&code=zzzz" << "ABCDEFGH";
    QTest::newRow("upper-case parameter is not looked for") << "https://app.zelvano.de/koppeln?CODE=ABCD-EFGH" << "";
    // XYZ is not empty, so it is taken as the value and fails on its length; the valid code behind
    // it is not tried. Compare the last row, where the first value is empty.
    QTest::newRow("only the first code parameter counts") << "https://x/?code=XYZ&code=ABCD-EFGH" << "";
    QTest::newRow("empty code parameter") << "https://app.zelvano.de/koppeln?code=" << "";
    QTest::newRow("link with a short code") << "https://app.zelvano.de/koppeln?code=ABCD" << "";
    QTest::newRow("link without a code") << "https://app.zelvano.de/koppeln?von=dashboard" << "";
    QTest::newRow("text around a link does not parse") << "Code: code=ABCD-EFGH bitte" << "";
    // The first reading finds an empty value; behind the dummy address the whole link is the
    // query, and its second item is the first one named exactly "code".
    QTest::newRow("empty first value, code in the second reading")
        << "https://app.zelvano.de/koppeln?code=&code=ABCD-EFGH" << "ABCDEFGH";
    // clang-format on
}

void TestPairingCode::normalizeCode()
{
    QFETCH(QString, input);
    QFETCH(QString, code);
    // An empty column stands for nullopt, so a function that returned an optional holding an empty
    // string would fail the comparison.
    const std::optional<QString> expected = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    // The qualification is needed: inside this class the plain name finds the test slot, which
    // hides the function under test.
    QCOMPARE(SoftphoneKopplung::normalizeCode(input), expected);
}

void TestPairingCode::codeFromLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value"); // empty: nothing

    // clang-format off
    QTest::newRow("no code=") << "https://app.zelvano.de/koppeln?c=ABCD" << "";
    // Hyphen and lower case survive here; tidying up the value is the business of normalizeCode.
    QTest::newRow("value as written") << "https://app.zelvano.de/?code=ab-cd" << "ab-cd";
    // %41 is A and %43 is C, so the encoded and the plain characters join to ABC.
    QTest::newRow("percent-decoded") << "https://app.zelvano.de/?code=%41B%43" << "ABC";
    QTest::newRow("plus stays") << "https://app.zelvano.de/?code=a+b" << "a+b";
    QTest::newRow("first of any case") << "https://a.de/?CoDe=eins&code=zwei" << "eins";
    QTest::newRow("bare query") << "code=XYZ" << "XYZ";
    // The text does contain "code=", but as the value of x. The item named code has no value, so
    // nothing is found.
    QTest::newRow("valueless item") << "https://a.de/?code&x=code=" << "";
    QTest::newRow("blank in text") << "https://a.de/?code=AB CD" << "";
    // clang-format on
}

void TestPairingCode::codeFromLink()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    const std::optional<QString> expected = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    QCOMPARE(SoftphoneKopplung::codeFromLink(text), expected);
}

void TestPairingCode::submitAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<Einreichung>("expected");

    const Einreichung full{"k-1", "geheim", utc(10, 5, 0), 3};
    const Einreichung noInterval{"k-1", "geheim", utc(10, 5, 0), std::nullopt};
    QTest::newRow("complete") << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim",
        "laeuft_ab":"2026-12-16T10:05:00Z","abfrage_intervall_s":3})")
                              << true << full;
    // JSON has a single number type, so 3.0 is the whole number 3 and is accepted, unlike 2.5
    // further down.
    QTest::newRow("interval as 3.0") << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim",
        "laeuft_ab":"2026-12-16T10:05:00Z","abfrage_intervall_s":3.0})")
                                     << true << full;
    QTest::newRow("interval null") << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim",
        "laeuft_ab":"2026-12-16T10:05:00Z","abfrage_intervall_s":null})")
                                   << true << noInterval;
    // The unknown member "neu" is ignored, which lets the service add members without breaking the
    // decoding.
    QTest::newRow("interval missing, unknown member")
        << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim",
        "laeuft_ab":"2026-12-16T10:05:00Z","neu":[1]})")
        << true << noInterval;
    // 11:05 at +01:00 is 10:05 UTC. QDateTime counts in milliseconds, so .123456 is expected as
    // 123.
    QTest::newRow("expiry in another zone with microseconds")
        << QByteArray(
               R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim","laeuft_ab":"2026-12-16T11:05:00.123456+01:00"})")
        << true << Einreichung{"k-1", "geheim", utc(10, 5, 0, 123), std::nullopt};
    // An optional member of the wrong type refuses the whole record; it is not treated as missing,
    // as null is.
    QTest::newRow("interval as text") << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim",
        "laeuft_ab":"2026-12-16T10:05:00Z","abfrage_intervall_s":"3"})")
                                      << false << Einreichung{};
    QTest::newRow("interval with a fraction") << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim",
        "laeuft_ab":"2026-12-16T10:05:00Z","abfrage_intervall_s":2.5})")
                                              << false << Einreichung{};
    QTest::newRow("no identifier") << QByteArray(R"({"geraete_geheimnis":"geheim","laeuft_ab":"2026-12-16T10:05:00Z"})")
                                   << false << Einreichung{};
    // For a required member null is as bad as leaving it out.
    QTest::newRow("secret null") << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":null,
        "laeuft_ab":"2026-12-16T10:05:00Z"})")
                                 << false << Einreichung{};
    QTest::newRow("expiry not a date")
        << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim","laeuft_ab":"morgen"})") << false
        << Einreichung{};
    QTest::newRow("expiry as a number")
        << QByteArray(R"({"kopplung_id":"k-1","geraete_geheimnis":"geheim","laeuft_ab":1797415500})") << false
        << Einreichung{};
    // The array's element does have an identifier, but the decoder does not look inside.
    QTest::newRow("not an object") << QByteArray(R"([{"kopplung_id":"k-1"}])") << false << Einreichung{};
}

void TestPairingCode::submitAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(Einreichung, expected);
    const std::optional<QJsonValue> value = json(body);
    // Stops on a body that is not JSON, before the value is dereferenced.
    QVERIFY(value);
    const std::optional<Einreichung> record = Einreichung::fromJson(*value);
    QCOMPARE(record.has_value(), decodes);
    // Rows that must not decode carry a default record as a filler, which is not compared.
    // QCOMPARE above leaves the function on a mismatch, so a record is present here.
    if (decodes) QVERIFY(*record == expected);
}

void TestPairingCode::pollAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<Ergebnis>("expected");

    QTest::newRow("waiting") << QByteArray(R"({"status":"wartet"})") << true
                             << Ergebnis{"wartet", std::nullopt, std::nullopt, std::nullopt};
    // The fields are, in order, status, token hash, e-mail and poll interval.
    QTest::newRow("approved")
        << QByteArray(R"({"status":"freigegeben","token_hash":"t","email":"a@b.de","abfrage_intervall_s":5})") << true
        << Ergebnis{"freigegeben", "t", "a@b.de", 5};
    QTest::newRow("nulls are absent") << QByteArray(R"({"status":"freigegeben","token_hash":null,"email":null})")
                                      << true << Ergebnis{"freigegeben", std::nullopt, std::nullopt, std::nullopt};
    // Decoding keeps the spelling and does not judge the status. The sign-in flow does that later
    // and ends the pairing as failed for this spelling.
    QTest::newRow("unknown status is still a record")
        << QByteArray(R"({"status":"Freigegeben"})") << true
        << Ergebnis{"Freigegeben", std::nullopt, std::nullopt, std::nullopt};
    QTest::newRow("no status") << QByteArray(R"({"token_hash":"t"})") << false << Ergebnis{};
    QTest::newRow("status null") << QByteArray(R"({"status":null})") << false << Ergebnis{};
    // A wrong type in an optional member refuses this record too, even though the status is
    // readable.
    QTest::newRow("token as number") << QByteArray(R"({"status":"freigegeben","token_hash":7})") << false << Ergebnis{};
    QTest::newRow("interval as text") << QByteArray(R"({"status":"wartet","abfrage_intervall_s":"5"})") << false
                                      << Ergebnis{};
}

void TestPairingCode::pollAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(Ergebnis, expected);
    const std::optional<QJsonValue> value = json(body);
    QVERIFY(value);
    const std::optional<Ergebnis> record = Ergebnis::fromJson(*value);
    QCOMPARE(record.has_value(), decodes);
    if (decodes) QVERIFY(*record == expected);
}

QTEST_GUILESS_MAIN(TestPairingCode)
#include "tst_pairing_code.moc"
