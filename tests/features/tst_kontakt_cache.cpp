// The phone book's cache file: the direct reader of the form the book writes against the
// general JSON reader it stands in for. Wherever the direct reader gives a result it must be
// the general reader's, to the last character; whatever it does not know, it leaves alone.

#include "features/kontakt_cache.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace kavoro;

namespace {

// Holds the two readers of the contact cache, liesGeschrieben() and liesJson(), against each
// other, and lies() against the general one. Inputs come from two sources: geschrieben() sends the
// contacts of vielfalt() through the real writer, while datei() wraps hand-written contact JSON in
// the same frame. The written bytes serve the round trip and are then cut at each length and
// damaged byte by byte; the hand-written ones fill most of the table that states which reader
// accepts what. This fixed time goes into what the tests have written and is expected back from
// the round trip.
const QDateTime kZeit(QDate(2026, 12, 16), QTime(9, 50), QTimeZone::utc());

// Pastes both arguments in unescaped, so a caller can pass broken JSON on purpose, several
// contacts joined by commas, or nothing for an empty array. The result ends in "]}" with nothing
// after it; the rows that chop one or two bytes off the end count on that.
QByteArray datei(const QByteArray &kontakte, const QByteArray &zeit = "2026-12-16T09:50:00Z")
{
    return "{\"aktualisiertAm\":\"" + zeit + "\",\"kontakte\":[" + kontakte + "]}";
}

// Contacts whose texts take every turn the writer has: escapes for quotes, backslashes and
// control characters, two-, three- and four-byte UTF-8, absent and empty texts. Names hold
// no control or format characters, which reading drops.
QList<Kontakt> vielfalt()
{
    // Four bytes in UTF-8 and a surrogate pair in the QString, so the writer and both readers have
    // to convert between the two forms.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    // Absent texts (nullopt) and empty ones (QString("")) are separate cases and get a contact
    // each. Control characters stand only in id, typ and label, which must come back unchanged;
    // put into a name, they would be dropped on reading and the round trip would no longer compare
    // equal.
    return {
        Kontakt{"c1",
                "Anna",
                "M\u00fcller",
                "Acme \"Gro\u00df\" & S\u00f6hne",
                "person",
                false,
                {KontaktRufnummer{"+49 30 1234567", "B\u00fcro", true}, KontaktRufnummer{"0171 555", "mobil", false}}},
        Kontakt{"c2\\2/\t\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, {}},
        Kontakt{"", QString(""), QString(""), QString(""), QString(""), false, {KontaktRufnummer{"", "", false}}},
        Kontakt{"c4",
                "\u0395\u03bb\u03ad\u03bd\u03b7 " + emoji,
                "\u5f20",
                std::nullopt,
                "typ\x01\x1f\x7f",
                false,
                {KontaktRufnummer{"\u0663\u0660 12", "l\u00e4bel\r\n", true}}},
        Kontakt{
            "c5",
            std::nullopt,
            "Ba\\ckslash\"",
            "Firma",
            std::nullopt,
            false,
            {KontaktRufnummer{"1", "a", false}, KontaktRufnummer{"2", "b", true}, KontaktRufnummer{"3", "", false}}},
    };
}

// Uses the real writer, so the cut and damage tests follow along when the written form changes.
QByteArray geschrieben()
{
    return KontaktCache::json(kZeit, vielfalt());
}

} // namespace

class TestKontaktCache : public QObject {
    Q_OBJECT

private slots:
    void writtenListReadsBackAsWritten();
    void readersAgree_data();
    void readersAgree();
    void everyCutIsNoCache();
    void damagedBytesReadAlikeOrFallBack();
};

// Calls the direct reader by name, since a result from lies() alone would not show that the direct
// reader had accepted the writer's own output.
void TestKontaktCache::writtenListReadsBackAsWritten()
{
    const std::optional<KontaktCache> direkt = KontaktCache::liesGeschrieben(geschrieben());
    // Ends the test on an empty optional, before the lines below dereference it.
    QVERIFY(direkt);
    QCOMPARE(direkt->aktualisiertAm, kZeit);
    QCOMPARE(direkt->kontakte, vielfalt());
    QCOMPARE(KontaktCache::lies(geschrieben()), direkt);
}

void TestKontaktCache::readersAgree_data()
{
    QTest::addColumn<QByteArray>("json");
    // Whether the direct reader takes it (the form the book writes), and whether it is a cache.
    QTest::addColumn<bool>("direkt");
    // Three combinations occur: both true, only this one true, and both false. A row with only
    // "direkt" true could not pass, because the direct reader may accept nothing that the general
    // one refuses.
    QTest::addColumn<bool>("lesbar");

    // A contact with just the keys that must be present; the rows further down show that leaving
    // out "spam" or "rufnummern" makes the file unreadable.
    const QByteArray leer = R"({"id":"a","spam":false,"rufnummern":[]})";
    const QByteArray nummer = R"({"id":"a","spam":false,"rufnummern":[{"nummer":"1","label":"x","primaer":true}]})";
    // The value brings its own quotes, which lets a row put a number or true where a text belongs.
    // In the raw literals passed here the backslashes reach the reader as JSON escapes; rows that
    // need raw bytes use ordinary literals instead.
    const auto mitVorname = [](const QByteArray &wert) {
        return datei(R"({"id":"a","vorname":)" + wert + R"(,"spam":false,"rufnummern":[]})");
    };

    // clang-format off
    QTest::newRow("written list")                  << geschrieben() << true << true;
    QTest::newRow("written empty list")            << KontaktCache::json(kZeit, {}) << true << true;
    QTest::newRow("several contacts")              << datei(leer + "," + nummer + "," + leer) << true << true;
    // Null counts as an absent text for these four keys only; the rows "id null" and "label null"
    // below are refused.
    QTest::newRow("null texts of an earlier version")
        << datei(R"({"id":"a","vorname":null,"nachname":null,"firma":null,"typ":null,"spam":true,"rufnummern":[]})")
        << true << true;
    // The character before each escape says which one follows: q for the quote, b for the
    // backslash, s for the slash, then the letter of the escape itself.
    QTest::newRow("every short escape")            << mitVorname(R"("q\"b\\s\/b\bf\fn\nr\rt\t")") << true << true;
    QTest::newRow("unicode escapes, both cases")   << mitVorname(R"("\u00e4\u00C4\u20AC\u20ac")") << true << true;
    // The two escapes make one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    QTest::newRow("escaped surrogate pair")        << mitVorname(R"("\ud83d\ude00")") << true << true;
    // A low surrogate without a high one before it, and a high one at the very end of the text.
    // Both are accepted as escapes, whereas the same kind of code point as raw UTF-8 is refused
    // further down.
    QTest::newRow("escaped lone surrogates")       << mitVorname(R"("\udc00x\ud800")") << true << true;
    // The text has to go on after the NUL, so its length cannot be found by looking for a zero
    // byte.
    QTest::newRow("escaped NUL in a label")
        << datei(R"({"id":"a","spam":false,"rufnummern":[{"nummer":"1","label":"a\u0000b","primaer":false}]})")
        << true << true;
    // The name has its zero-width space once as an escape and once as the raw bytes E2 80 8B, so
    // dropping must work on both paths. The literal is pieced together because a raw literal would
    // not turn \x into bytes. Like the whole table, the row checks that the readers agree, not
    // what the name becomes.
    QTest::newRow("control and format characters dropped from names")
        << datei(R"({"id":"\u0007","vorname":"A\u0007n\u200bna","nachname":"M)" "\xc3\xbc" "ller" "\xe2\x80\x8b"
                 R"(","firma":"\u0085F","typ":"\u0007","spam":false,"rufnummern":[]})")
        << true << true;
    // JSON demands escapes only below 0x20, so DEL may stand raw, unlike the tab further down.
    QTest::newRow("DEL in a name")                 << mitVorname("\"A\x7f\"") << true << true;
    QTest::newRow("two-, three-, four-byte UTF-8") << mitVorname("\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"") << true << true;
    QTest::newRow("UTF-8 and escapes in one text") << mitVorname("\"\xc3\xa4\\n\xf0\x9f\x98\x80\\u00e4\"") << true << true;

    // Valid, but not as the book writes it: the general reader decides.
    QTest::newRow("indented")
        << QJsonDocument::fromJson(geschrieben()).toJson(QJsonDocument::Indented) << false << true;
    QTest::newRow("space after a colon")           << datei(R"({"id": "a","spam":false,"rufnummern":[]})") << false << true;
    QTest::newRow("trailing line break")           << geschrieben() + "\n" << false << true;
    QTest::newRow("byte order mark")               << "\xef\xbb\xbf" + geschrieben() << false << true;
    QTest::newRow("keys of a contact reordered")   << datei(R"({"spam":false,"id":"a","rufnummern":[]})") << false << true;
    QTest::newRow("names reordered")
        << datei(R"({"id":"a","nachname":"N","vorname":"V","spam":false,"rufnummern":[]})") << false << true;
    QTest::newRow("keys of a number reordered")
        << datei(R"({"id":"a","spam":false,"rufnummern":[{"label":"x","nummer":"1","primaer":true}]})") << false << true;
    QTest::newRow("unknown key in a contact")
        << datei(R"({"id":"a","extra":[1,{"b":null}],"spam":false,"rufnummern":[]})") << false << true;
    QTest::newRow("unknown key at the top")
        << QByteArray(R"({"aktualisiertAm":"2026-12-16T09:50:00Z","kontakte":[],"x":1})") << false << true;
    QTest::newRow("top keys reordered")
        << QByteArray(R"({"kontakte":[],"aktualisiertAm":"2026-12-16T09:50:00Z"})") << false << true;
    // The direct reader need not know which of the two ids wins; it declines and leaves that to
    // the general reader.
    QTest::newRow("repeated key")
        << datei(R"({"id":"a","id":"b","spam":false,"rufnummern":[]})") << false << true;
    // JSON has no such escape, yet the general reader is expected to accept it, so the direct
    // reader may not declare the file broken on its own.
    QTest::newRow("escape of a plain letter")      << mitVorname(R"("\x")") << false << true;
    QTest::newRow("raw tab in a text")             << mitVorname("\"a\tb\"") << false << true;

    // No cache.
    QTest::newRow("empty file")                    << QByteArray() << false << false;
    QTest::newRow("no JSON")                       << QByteArray("Kontakte") << false << false;
    QTest::newRow("array at the top")              << QByteArray("[]") << false << false;
    // The frame up to the opening bracket is 53 bytes long, so the cut falls seven bytes into the
    // first contact.
    QTest::newRow("cut after 60 bytes")            << geschrieben().left(60) << false << false;
    QTest::newRow("cut after a contact")           << datei(leer).chopped(2) << false << false;
    QTest::newRow("closing brace missing")         << datei(leer).chopped(1) << false << false;
    QTest::newRow("garbage after the end")         << datei(leer) + "x" << false << false;
    QTest::newRow("second document after the end") << datei(leer) + "{}" << false << false;
    QTest::newRow("time missing")                  << QByteArray(R"({"kontakte":[]})") << false << false;
    QTest::newRow("time as a number")              << QByteArray(R"({"aktualisiertAm":5,"kontakte":[]})") << false << false;
    // The same instant as kZeit, refused all the same: the time must be written in UTC with a Z
    // and whole seconds.
    QTest::newRow("time with an offset")           << datei(leer, "2026-12-16T10:50:00+01:00") << false << false;
    QTest::newRow("time with fractions")           << datei(leer, "2026-12-16T09:50:00.5Z") << false << false;
    QTest::newRow("time out of range")             << datei(leer, "2026-13-16T09:50:00Z") << false << false;
    QTest::newRow("contacts missing")              << QByteArray(R"({"aktualisiertAm":"2026-12-16T09:50:00Z"})") << false << false;
    QTest::newRow("contacts as an object")
        << QByteArray(R"({"aktualisiertAm":"2026-12-16T09:50:00Z","kontakte":{}})") << false << false;
    QTest::newRow("contact as a number")           << datei("1") << false << false;
    QTest::newRow("id as a number")                << datei(R"({"id":1,"spam":false,"rufnummern":[]})") << false << false;
    QTest::newRow("id null")                       << datei(R"({"id":null,"spam":false,"rufnummern":[]})") << false << false;
    QTest::newRow("spam missing")                  << datei(R"({"id":"a","rufnummern":[]})") << false << false;
    QTest::newRow("spam as a text")                << datei(R"({"id":"a","spam":"false","rufnummern":[]})") << false << false;
    QTest::newRow("numbers missing")               << datei(R"({"id":"a","spam":false})") << false << false;
    QTest::newRow("numbers null")                  << datei(R"({"id":"a","spam":false,"rufnummern":null})") << false << false;
    QTest::newRow("name as a number")              << mitVorname("5") << false << false;
    QTest::newRow("name as true")                  << mitVorname("true") << false << false;
    QTest::newRow("label missing")
        << datei(R"({"id":"a","spam":false,"rufnummern":[{"nummer":"1","primaer":true}]})") << false << false;
    QTest::newRow("label null")
        << datei(R"({"id":"a","spam":false,"rufnummern":[{"nummer":"1","label":null,"primaer":true}]})") << false << false;
    QTest::newRow("primary as a text")
        << datei(R"({"id":"a","spam":false,"rufnummern":[{"nummer":"1","label":"","primaer":"true"}]})") << false << false;
    QTest::newRow("number as a text")              << datei(R"({"id":"a","spam":false,"rufnummern":["1"]})") << false << false;
    // One bad contact discards the whole file; the intact first one is not returned as a shorter
    // list.
    QTest::newRow("second contact broken")         << datei(leer + R"(,{"id":"b","spam":0,"rufnummern":[]})") << false << false;
    QTest::newRow("trailing comma")                << datei(leer + ",") << false << false;
    // C0 AF would decode to 0x2F, a slash, which has to be written as one byte.
    QTest::newRow("overlong UTF-8")                << mitVorname("\"\xc0\xaf\"") << false << false;
    // ED A0 80 would decode to U+D800.
    QTest::newRow("UTF-8 of a surrogate")          << mitVorname("\"\xed\xa0\x80\"") << false << false;
    // F4 90 80 80 would decode to 0x110000, one past the last code point.
    QTest::newRow("UTF-8 beyond U+10FFFF")         << mitVorname("\"\xf4\x90\x80\x80\"") << false << false;
    QTest::newRow("lone continuation byte")        << mitVorname("\"a\x80\"") << false << false;
    // E2 announces three bytes, but the closing quote stands where the third should be. A reader
    // that skipped by the announced length would run past the end of the text.
    QTest::newRow("UTF-8 cut by the quote")        << mitVorname("\"\xe2\x82\"") << false << false;
    QTest::newRow("Latin-1 byte")                  << mitVorname("\"M\xfcller\"") << false << false;
    QTest::newRow("unicode escape cut short")      << mitVorname(R"("\u12")") << false << false;
    QTest::newRow("unicode escape not hex")        << mitVorname(R"("\u12g4")") << false << false;
    QTest::newRow("text not ended")                << QByteArray(R"({"aktualisiertAm":"2026-12-16T09:50:00Z)") << false << false;
    QTest::newRow("true misspelt")
        << datei(R"({"id":"a","spam":tru,"rufnummern":[]})") << false << false;
    // clang-format on
}

void TestKontaktCache::readersAgree()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, direkt);
    QFETCH(bool, lesbar);
    const std::optional<KontaktCache> schnell = KontaktCache::liesGeschrieben(json);
    const std::optional<KontaktCache> allgemein = KontaktCache::liesJson(json);
    // Acceptance is checked before content, so a direct reader that merely declined more often
    // would fail here, although lies() would still return the right list.
    QCOMPARE(schnell.has_value(), direkt);
    QCOMPARE(allgemein.has_value(), lesbar);
    if (schnell) QCOMPARE(schnell, allgemein);
    // Covers every kind of row: whichever reader lies() ends up using, the caller gets the general
    // reader's answer, including none.
    QCOMPARE(KontaktCache::lies(json), allgemein);
}

// WHEN a written file is cut anywhere (a write that stopped half way)
// THEN it is no cache, by either reader.
void TestKontaktCache::everyCutIsNoCache()
{
    const QByteArray ganz = geschrieben();
    // Stops one byte short of the full file, which is a cache. This relies on the writer ending
    // with the closing brace: if it added a line break, the longest cut would still be readable,
    // as the row "trailing line break" shows.
    for (qsizetype laenge = 0; laenge < ganz.size(); ++laenge) {
        const QByteArray teil = ganz.left(laenge);
        if (KontaktCache::lies(teil)) QFAIL(qPrintable(QStringLiteral("cut at %1 read as a cache").arg(laenge)));
    }
}

// WHEN any one byte of a written file is changed to a byte that matters to JSON
// THEN the direct reader gives the general reader's result or none at all.
void TestKontaktCache::damagedBytesReadAlikeOrFallBack()
{
    const QByteArray ganz = geschrieben();
    // The last three before the NUL are a lone continuation byte, the lead of a two-byte sequence
    // and a byte that UTF-8 never uses. The NUL is appended separately because the constructor
    // stops at the first zero byte of its literal.
    const QByteArray ersatz = QByteArray("\"\\,:{}[]nt 0\x80\xc3\xff") + '\0';
    for (qsizetype stelle = 0; stelle < ganz.size(); ++stelle) {
        for (const char byte : ersatz) {
            // A fresh copy each time, so exactly one position can differ. Where the replacement
            // equals the original byte the file is intact, and the comparison still holds.
            QByteArray kaputt = ganz;
            kaputt[stelle] = byte;
            const std::optional<KontaktCache> schnell = KontaktCache::liesGeschrieben(kaputt);
            // Declining is fine here, so the general reader is only asked when the direct one gave
            // a result. That also keeps down the cost of sixteen tries per byte.
            if (schnell && schnell != KontaktCache::liesJson(kaputt))
                QFAIL(qPrintable(QStringLiteral("byte %1 at %2 read otherwise").arg(int(uchar(byte))).arg(stelle)));
        }
    }
}

QTEST_GUILESS_MAIN(TestKontaktCache)
#include "tst_kontakt_cache.moc"
