// Contact records: the derived values every screen shows, the search match, the index rank,
// the sort order and the cache file's JSON form.

#include "features/kontakt.h"
#include "domain/phone_number.h"
#include "features/feature_text.h"
#include "ui/phonebook/kontakt_liste_modell.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kavoro;

namespace {

// An invalid QVariant becomes an absent text, while QVariant("") stays a present but empty one.
// The tables need both, since a record keeps the two apart.
std::optional<QString> opt(const QVariant &value)
{
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

// "nummer" or "nummer*" for a primary number.
QList<KontaktRufnummer> numbers(const QStringList &specs)
{
    QList<KontaktRufnummer> list;
    for (const QString &spec : specs) {
        // The star only sets the flag and is cut off the number: "2*" gives number "2" with
        // primary true, "2" gives the same number with primary false. The label stays a null
        // string, so rows that need labels build their numbers themselves.
        const bool primary = spec.endsWith(QLatin1Char('*'));
        list.append(KontaktRufnummer{primary ? spec.chopped(1) : spec, QString(), primary});
    }
    return list;
}

// Builds a record by position, so the arguments must follow the member order of Kontakt. The type
// is always left absent here; only a row that sets it afterwards covers it.
Kontakt person(const QVariant &vorname, const QVariant &nachname, const QVariant &firma,
               const QStringList &nummern = {}, bool spam = false, const QString &id = QStringLiteral("k"))
{
    return Kontakt{id, opt(vorname), opt(nachname), opt(firma), std::nullopt, spam, numbers(nummern)};
}

// U+0001 parts the three fields of a sort key. It is lower than any printable character, so a
// shorter name sorts before a longer one that starts with it. It is a QString so that "KONTAKT" +
// sep + sep joins strings instead of adding to a char pointer.
const QString sep = QString(QChar(0x0001));

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot's _data partner first
// to fill its table. The pairing goes by name alone, so a test and its _data slot must be renamed
// together.
class TestKontakt : public QObject {
    Q_OBJECT

private slots:
    void derivedValues_data();
    void derivedValues();
    void primaryNumber_data();
    void primaryNumber();
    void sortOrder();
    void searchMatch_data();
    void searchMatch();
    void searchFoldsCaseFully_data();
    void searchFoldsCaseFully();
    void compactRecordKeepsEveryText_data();
    void compactRecordKeepsEveryText();
    void compactTextsStandAloneWhenChanged();
    void jsonForm_data();
    void jsonForm();
    void jsonWritesKeysInOrderAndLeavesOutAbsentTexts();
};

void TestKontakt::derivedValues_data()
{
    // The texts are QVariant columns because a plain QString column could not say "absent". Each
    // row must give its values in the order of these columns, with the same types.
    QTest::addColumn<QVariant>("vorname");
    QTest::addColumn<QVariant>("nachname");
    QTest::addColumn<QVariant>("firma");
    QTest::addColumn<QStringList>("nummern");
    QTest::addColumn<bool>("spam");
    QTest::addColumn<QString>("anzeigename");
    QTest::addColumn<QString>("initialen");
    QTest::addColumn<QVariant>("firmaZusatz");
    QTest::addColumn<QString>("schluessel");
    QTest::addColumn<int>("rang");

    const QVariant none;
    // clang-format off
    QTest::newRow("nothing at all") << none << none << none << QStringList{} << false << "Kontakt"
                                    << "#" << none << "KONTAKT" + sep + sep << 1;
    // Blank names count as absent, so the display name falls through to the number. The number
    // still does not count as a name: the initials stay "#" and the rank stays 1.
    QTest::newRow("one number only") << QVariant(" ") << QVariant("\t") << none << QStringList{"+49 30 1234"} << false
                                     << "+49 30 1234" << "#" << none << "+49 30 1234" + sep + sep << 1;
    // Without a last name the first name moves into the leading field of the key and is also kept
    // in its own, hence ANNA twice.
    QTest::newRow("first name with spaces around") << QVariant(" anna\t") << none << none << QStringList{} << false
                                                   << "anna" << "A" << none << "ANNA" + sep + "ANNA" + sep << 0;
    QTest::newRow("tab-only last name is absent") << QVariant("Anna") << QVariant("\t") << none << QStringList{} << false
                                                  << "Anna" << "A" << none << "ANNA" + sep + "ANNA" + sep << 0;
    // Trimming takes spaces and tabs but not a line break, so "Meier\n" keeps its end in the
    // display name and in the key.
    QTest::newRow("line break stays in the name") << QVariant("Anna") << QVariant("Meier\n") << none << QStringList{}
                                                  << false << "Anna Meier\n" << "AM" << none
                                                  << "MEIER\n" + sep + "ANNA" + sep << 0;
    QTest::newRow("person with company") << QVariant("Anna") << QVariant("Meier") << QVariant("Meier GmbH")
                                         << QStringList{} << false << "Anna Meier" << "AM" << QVariant("Meier GmbH")
                                         << "MEIER" + sep + "ANNA" + sep + "MEIER GMBH" << 0;
    // The company stands in as the name, even before the number. The extra company text is then
    // absent, because it would only repeat the name. The key has an empty middle field, and the
    // rank is 0 as for a person.
    QTest::newRow("company only") << none << none << QVariant(" Acme ") << QStringList{"0301"} << false << "Acme" << "A"
                                  << none << "ACME" + sep + sep + "ACME" << 0;
    // The last name is "e" plus a combining accent, the company the single character U+00E9. They
    // count as equal, so no company is added. The display name keeps the text as typed, while both
    // key fields hold the composed U+00C9.
    QTest::newRow("company equal to the name in another composition")
        << none << QVariant("Cafe\u0301") << QVariant("Caf\u00e9") << QStringList{} << false << "Cafe\u0301" << "C"
        << none << "CAF\u00c9" + sep + sep + "CAF\u00c9" << 0;
    // Upper-casing can lengthen a text: six characters become the seven of STRASSE. Code that
    // builds keys must not assume equal lengths.
    QTest::newRow("sharp s upper-cases to SS") << none << QVariant("stra\u00dfe") << none << QStringList{} << false
                                               << "stra\u00dfe" << "S" << none << "STRASSE" + sep + sep << 0;
    // The first initial is two code units, "E" and U+0301, as one visible character; taking only
    // the first unit would lose the accent. The initials stay decomposed, while the key is
    // composed to U+00C9.
    QTest::newRow("initial with a combining accent is one character")
        << QVariant("e\u0301mile") << QVariant("zola") << none << QStringList{} << false << "e\u0301mile zola"
        << "E\u0301Z" << none << "ZOLA" + sep + "\u00c9MILE" + sep << 0;
    QTest::newRow("last name wins over company") << QVariant("Anna") << QVariant("Zeh") << QVariant("Acme")
                                                 << QStringList{} << false << "Anna Zeh" << "AZ" << QVariant("Acme")
                                                 << "ZEH" + sep + "ANNA" + sep + "ACME" << 0;
    // Spam outranks the name: the same record without the flag would have rank 0.
    QTest::newRow("spam with a full name") << QVariant("Max") << QVariant("Spam") << none << QStringList{} << true
                                           << "Max Spam" << "MS" << none << "SPAM" + sep + "MAX" + sep << 2;
    // clang-format on
}

void TestKontakt::derivedValues()
{
    QFETCH(QVariant, vorname);
    QFETCH(QVariant, nachname);
    QFETCH(QVariant, firma);
    QFETCH(QStringList, nummern);
    QFETCH(bool, spam);
    const Kontakt k = person(vorname, nachname, firma, nummern, spam);
    QTEST(k.anzeigename(), "anzeigename");
    QTEST(k.initialen(), "initialen");
    QFETCH(QVariant, firmaZusatz);
    // The column holds a QVariant and the method returns an optional, so the expected value goes
    // through opt() first; QTEST needs the same type on both sides.
    QCOMPARE(k.firmaZusatz(), opt(firmaZusatz));
    QTEST(k.sortierSchluessel(), "schluessel");
    // Empty fields keep their separators. With always two of them, keys compare field by field and
    // a company never slides into the place of a first name.
    QCOMPARE(k.sortierSchluessel().count(QChar(0x0001)), 2);
    QTEST(k.indexRang(), "rang");
}

void TestKontakt::primaryNumber_data()
{
    QTest::addColumn<QStringList>("nummern");
    QTest::addColumn<QVariant>("primaer");
    QTest::newRow("none") << QStringList{} << QVariant();
    QTest::newRow("unmarked: the first") << QStringList{"1", "2"} << QVariant("1");
    // A mark beats the position, and among several marked numbers the first wins: "2", neither "1"
    // nor "3".
    QTest::newRow("marked after an unmarked one") << QStringList{"1", "2*", "3*"} << QVariant("2");
}

void TestKontakt::primaryNumber()
{
    QFETCH(QStringList, nummern);
    QFETCH(QVariant, primaer);
    const std::optional<KontaktRufnummer> p = person(QVariant(), QVariant(), QVariant(), nummern).primaereRufnummer();
    QCOMPARE(p ? std::optional<QString>(p->nummer) : std::nullopt, opt(primaer));
}

void TestKontakt::sortOrder()
{
    // WHEN contacts are sorted THEN by code points of the upper-cased keys (not by locale,
    // not by UTF-16 units), and equal keys keep their order.
    const QList<Kontakt> input{
        person(QVariant(), QVariant("Meiers"), QVariant(), {}, false, "meiers"),
        person(QVariant("Anna"), QVariant("meier"), QVariant(), {}, false, "meier-1"),
        person(QVariant(), QVariant("\u00c4rger"), QVariant(), {}, false, "aerger"),
        person(QVariant(), QVariant("Zander"), QVariant(), {}, false, "zander"),
        person(QVariant("Anna"), QVariant("Meier"), QVariant(), {}, false, "meier-2"),
        person(QVariant(), QVariant(QString::fromUcs4(U"\U0001F600")), QVariant(), {}, false, "emoji"),
        person(QVariant(), QVariant("\uff21"), QVariant(), {}, false, "fullwidth"),
        person(QVariant("Bert"), QVariant(), QVariant(), {}, false, "bert"),
        person(QVariant(), QVariant(), QVariant("Acme"), {}, false, "acme"),
    };
    QStringList ids;
    for (const Kontakt &k : sortiertNachSchluessel(input)) ids << k.id;
    // "MEIER", U+0001, "ANNA" comes before "MEIERS" because U+0001 is below "S". The umlaut U+00C4
    // follows "Z", which a German locale would not do. Fullwidth A (U+FF21) precedes the emoji
    // (U+1F600) by code point; by UTF-16 units the emoji's surrogate 0xD83D would come first. The
    // two Meier keys are equal, so they show that the sort is stable.
    QCOMPARE(ids,
             (QStringList{"acme", "bert", "meier-1", "meier-2", "meiers", "zander", "aerger", "fullwidth", "emoji"}));
}

void TestKontakt::searchMatch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("match");
    QTest::newRow("blank matches all") << " \t " << true;
    QTest::newRow("first name, other case") << "ANNA" << true;
    QTest::newRow("umlaut in the query") << "m\u00fcller" << true;
    QTest::newRow("diacritics count") << "muller" << false;
    QTest::newRow("untrimmed company") << "s\u00f6hne" << true;
    // A query without digits must not reach the numbers as an empty digit string, which every
    // number would contain.
    QTest::newRow("letters without digits") << "xyz" << false;
    QTest::newRow("digits inside a number") << "1234" << true;
    // The stored number is "+49 30 1234567". The leading 0 of the query and the +49 of the record
    // stand for the same start, so both forms meet. The next row tests the other direction against
    // "0171/555 66 77".
    QTest::newRow("national form finds international") << "030 1234567" << true;
    QTest::newRow("international form finds national") << "+49171555" << true;
    QTest::newRow("word and number: only digits against numbers") << "Tel. 0171 5556677" << true;
    QTest::newRow("word and another number") << "Tel. 0172 5556677" << false;
    // These are the Arabic-Indic digits 3 and 0. If they were read as "30" they would hit the
    // first number.
    QTest::newRow("digits of another script") << "\u0663\u0660" << false;
    QTest::newRow("digits across separators") << "0171555" << true;
    // In 5556677 a try from the first 5 matches "55" and then meets 5 instead of 6. The search
    // must start again at the second 5, not after the failed part, to find 5566.
    QTest::newRow("a run that begins again after a near miss") << "5566" << true;
    // The first number ends in 4567 and the second begins with 0171. Each number is searched by
    // itself, so a run over the border is no hit.
    QTest::newRow("digits across two numbers") << "4567 0171" << false;
    QTest::newRow("plus inside the digits") << "30+49" << false;
    QTest::newRow("decomposed umlaut in the query") << "Mu\u0308LLER" << true;
    QTest::newRow("whole name in capitals") << "ANNA M\u00dcLLER" << true;
    // The miss does not show how the sharp s folds: nothing follows "Söhne" in the company, so
    // neither "ß" nor "ss" could be found there.
    QTest::newRow("capital sharp s is not ss") << "S\u00d6HNE \u1E9E" << false;
    QTest::newRow("Greek capital against nothing Greek") << "\u03a3" << false;
}

void TestKontakt::searchMatch()
{
    QFETCH(QString, query);
    // The company starts with a space and the numbers are written in different forms, so the rows
    // run against untidy data rather than normalised texts.
    const Kontakt k = person(QVariant("Anna"), QVariant("M\u00fcller"), QVariant(" M\u00fcller & S\u00f6hne"),
                             {"+49 30 1234567", "0171/555 66 77"});
    QTEST(k.matches(query), "match");
    // The phone book's search prepares contacts and text once; it hits the same contacts.
    QTEST(KontaktSuche(query).passt(KontaktSuchform::aus(k)), "match");
}

// WHEN a name is searched in another case, with "ss" for "ß" or a capital sharp s, or with
// and without accents
// THEN full case folding decides (ß, ẞ and SS are alike), accents count, and the contact's own
// match, the prepared search and the phone book list hit the same contacts.
void TestKontakt::searchFoldsCaseFully_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("match");

    const QString strasse = u"Musterstraße"_qs;
    QTest::newRow("ss finds sharp s") << strasse << u"strasse"_qs << true;
    QTest::newRow("SS in capitals finds sharp s") << strasse << u"STRASSE"_qs << true;
    QTest::newRow("capital sharp s finds sharp s") << strasse << u"STRAẞE"_qs << true;
    QTest::newRow("sharp s finds itself") << strasse << u"straße"_qs << true;
    // Both sides are folded: the query "Straß" becomes "strass", which starts "strassmann".
    QTest::newRow("sharp s finds ss") << u"Strassmann"_qs << u"Straß"_qs << true;
    QTest::newRow("capital sharp s in the name") << u"GROẞ"_qs << u"gross"_qs << true;
    QTest::newRow("sharp s is two letters") << strasse << u"strase"_qs << false;
    QTest::newRow("umlaut in another case") << u"Jürgen Öztürk"_qs << u"ÖZTÜRK"_qs << true;
    QTest::newRow("umlaut is not its plain letter") << u"Jürgen Öztürk"_qs << u"ozturk"_qs << false;
    QTest::newRow("umlaut is not its two-letter form") << u"Jürgen Öztürk"_qs << u"oeztuerk"_qs << false;
    QTest::newRow("French accents in capitals") << u"Éloïse Lefèvre"_qs << u"ÉLOÏSE"_qs << true;
    QTest::newRow("French accents decomposed") << u"Éloïse Lefèvre"_qs << u"E\u0301loi\u0308se"_qs << true;
    QTest::newRow("French accents count") << u"Éloïse Lefèvre"_qs << u"eloise"_qs << false;
    QTest::newRow("French ligature") << u"Cœur Œuvre"_qs << u"ŒUVRE"_qs << true;
    // The name holds one character for "ffi". Full folding spreads it into three letters, so a
    // query may end inside what was a single character.
    QTest::newRow("typographic ligature") << u"Raﬃnerie"_qs << u"RAFFI"_qs << true;
    QTest::newRow("Turkish dotted capital I") << u"İpek Yılmaz"_qs << u"ipek"_qs << true;
    QTest::newRow("Turkish dotless i in capitals") << u"İpek Yılmaz"_qs << u"YILMAZ"_qs << false;
    QTest::newRow("Turkish dotless i as written") << u"İpek Yılmaz"_qs << u"yılmaz"_qs << true;
    QTest::newRow("Turkish cedilla") << u"Şükrü Çelik"_qs << u"şükrü çelik"_qs << true;
    // The capital sigma folds to the ordinary small one. The final form at the end of the query
    // must fold to it too, or the last letter would differ.
    QTest::newRow("Greek final sigma") << u"ΟΔΥΣΣΕΥΣ"_qs << u"οδυσσευς"_qs << true;
}

void TestKontakt::searchFoldsCaseFully()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(bool, match);
    const Kontakt k = person(QVariant(), QVariant(name), QVariant(), {});
    QCOMPARE(k.matches(query), match);
    QCOMPARE(KontaktSuche(query).passt(KontaktSuchform::aus(k)), match);
    // The list must give the same answer as the two direct checks above. With one contact in it,
    // the hit count is simply 1 or 0.
    KontaktListeModell liste;
    liste.setKontakte({k});
    liste.setSuche(query);
    QCOMPARE(liste.trefferAnzahl(), match ? 1 : 0);
}

// WHEN contacts of a list are compacted (their texts moved into shared blocks, repeated texts
// shared between them)
// THEN each reads back exactly as before: every text, the derived values, the JSON form, the
// search hits and the normalised numbers the index is built from.
void TestKontakt::compactRecordKeepsEveryText_data()
{
    QTest::addColumn<Kontakt>("kontakt");
    // 303 characters, and 606 when doubled below: lengths that do not fit into one byte. The
    // umlaut near the end shows up a text that was cut short.
    const QString lang = QString(300, QChar(u'x')) + QStringLiteral("ände");
    // Takes the contact by value and sets what person() cannot: the type and numbers with labels.
    const auto mit = [](Kontakt k, const QString &typ, const QList<KontaktRufnummer> &nummern) {
        k.typ = typ;
        k.rufnummern = nummern;
        return k;
    };
    QTest::newRow("nothing but an id") << person(QVariant(), QVariant(), QVariant());
    // Present but empty texts must come back as empty, not as absent, which the comparison of the
    // optionals would notice.
    QTest::newRow("empty id and empty texts") << person(QVariant(""), QVariant(""), QVariant(""), {""}, false, "");
    QTest::newRow("umlauts and a combining accent")
        << person(QVariant("J\u00fcrgen"), QVariant("Mu\u0308ller"), QVariant(" M\u00fcller & S\u00f6hne"),
                  {"+49 30 1234567*", "0171/555 66 77"});
    QTest::newRow("long name") << person(QVariant(lang), QVariant(lang + lang), QVariant(), {"1"});
    // The first and last number are the same with the same label, so texts repeat within one
    // record as well as between neighbours. An empty label and digits of another script stand
    // between them.
    QTest::newRow("several numbers, labels and a type")
        << mit(person(QVariant("Anna"), QVariant("Meier"), QVariant("Acme")), QStringLiteral("person"),
               {KontaktRufnummer{"030 1234567", "B\u00fcro", false}, KontaktRufnummer{"+49 171 555", "mobil", true},
                KontaktRufnummer{"\u0663\u0660 12", "", false}, KontaktRufnummer{"030 1234567", "B\u00fcro", false}});
    // Here the normalised form equals the written one, so a store that shares equal texts may meet
    // both as one.
    QTest::newRow("number already normalised") << person(QVariant("Bo"), QVariant(), QVariant(), {"+4930123"});
    QTest::newRow("spam without names") << person(QVariant(), QVariant(), QVariant(), {"0800 1", "0800 2*"}, true);
}

void TestKontakt::compactRecordKeepsEveryText()
{
    QFETCH(Kontakt, kontakt);
    // A neighbour with the same names first, so that texts are shared from the store.
    Kontakt nachbar = kontakt;
    // Only the id differs, so every other text of the second contact is already in the store when
    // its turn comes.
    nachbar.id = QStringLiteral("nachbar");
    Kontakt kompakt = kontakt;
    std::optional<KontaktSuchform> form;
    {
        // The store lives only in this block. verdichte() rewrites the contact in place and
        // returns its search form; both are read after the store is gone, so they must keep their
        // texts alive themselves.
        KontaktTextVorrat vorrat;
        KontaktSuchform::verdichte(nachbar, &vorrat);
        form = KontaktSuchform::verdichte(kompakt, &vorrat);
    }
    QCOMPARE(kompakt, kontakt);
    QCOMPARE(kompakt.toJson(), kontakt.toJson());
    QCOMPARE(kompakt.anzeigename(), kontakt.anzeigename());
    QCOMPARE(kompakt.initialen(), kontakt.initialen());
    QCOMPARE(kompakt.sortierSchluessel(), kontakt.sortierSchluessel());
    QCOMPARE(kompakt.firmaZusatz(), kontakt.firmaZusatz());
    QCOMPARE(nachbar.vorname, kontakt.vorname);
    QCOMPARE(form->nummernAnzahl(), kontakt.rufnummern.size());
    for (qsizetype i = 0; i < kontakt.rufnummern.size(); ++i) {
        // The search form must keep the numbers in the order of the record, since the index i is
        // used for both. The national form is read with country code 49.
        QCOMPARE(form->normalisiert(i), normalisiereRufnummer(kontakt.rufnummern.at(i).nummer, QStringLiteral("49")));
        // A text taken out of the block ends where it should, as a C string too.
        QCOMPARE(QString::fromUtf16(kompakt.rufnummern.at(i).nummer.utf16()), kontakt.rufnummern.at(i).nummer);
    }
    // No hits are listed here: the untouched contact gives the expected answer for each row.
    // "xxxä", for example, is found only in the long name, where the run of x meets the umlaut.
    for (const QString &suche :
         {QStringLiteral("anna"), QStringLiteral("m\u00fcller"), QStringLiteral("1234567"), QStringLiteral("0171555"),
          QStringLiteral("+4930"), QStringLiteral("xxx\u00e4"), QStringLiteral("acme"), QStringLiteral("\u0663")})
        QCOMPARE(KontaktSuche(suche).passt(*form), kontakt.matches(suche));
}

// WHEN a text of a compacted contact is changed (or the list it came from is gone)
// THEN only that text changes: the neighbours sharing its block keep theirs.
void TestKontakt::compactTextsStandAloneWhenChanged()
{
    QList<Kontakt> liste;
    for (int i = 0; i < 3; ++i)
        liste.append(person(QVariant(QStringLiteral("Vor%1").arg(i)), QVariant(QStringLiteral("Nach%1").arg(i)),
                            QVariant(), {QStringLiteral("030 %1").arg(i)}, false, QStringLiteral("id%1").arg(i)));
    // This copy keeps the texts as they were: the loop below writes to liste, which detaches it
    // from vorher first.
    const QList<Kontakt> vorher = liste;
    QList<KontaktSuchform> formen;
    {
        KontaktTextVorrat vorrat;
        for (Kontakt &k : liste) formen.append(KontaktSuchform::verdichte(k, &vorrat));
    }
    // The middle contact has neighbours on both sides in the store, so a write beyond its own
    // texts could hit either.
    Kontakt einzeln = liste.at(1);
    liste.clear();
    formen.clear();
    // The last holder of its block: appending must not run into the space of the others.
    einzeln.id.append(QStringLiteral("-neu"));
    einzeln.vorname->append(QStringLiteral(" und mehr"));
    // Prepending moves the text instead of extending it, the other way a shared block could be
    // damaged.
    einzeln.rufnummern[0].nummer.prepend(u'+');
    QCOMPARE(einzeln.id, QStringLiteral("id1-neu"));
    QCOMPARE(*einzeln.vorname, QStringLiteral("Vor1 und mehr"));
    // The last name was not touched, so it shows whether the longer first name ran over it.
    QCOMPARE(*einzeln.nachname, QStringLiteral("Nach1"));
    QCOMPARE(einzeln.rufnummern.at(0).nummer, QStringLiteral("+030 1"));
    QCOMPARE(einzeln.rufnummern.at(0).label, vorher.at(1).rufnummern.at(0).label);
}

void TestKontakt::jsonForm_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QVariant>("vorname");
    QTest::newRow("full")
        << QByteArray(
               R"({"id":"1","vorname":"Anna","spam":false,"rufnummern":[{"nummer":"1","label":"","primaer":true}]})")
        << true << QVariant("Anna");
    // A null text reads as absent, just like the missing last name, company and type in the row
    // above.
    QTest::newRow("null name") << QByteArray(R"({"id":"1","vorname":null,"spam":true,"rufnummern":[]})") << true
                               << QVariant();
    // Spam flag and number list are required: a record without either is refused, not filled with
    // a default.
    QTest::newRow("without spam") << QByteArray(R"({"id":"1","rufnummern":[]})") << false << QVariant();
    QTest::newRow("without numbers") << QByteArray(R"({"id":"1","spam":false})") << false << QVariant();
    QTest::newRow("name of the wrong type")
        << QByteArray(R"({"id":"1","vorname":5,"spam":false,"rufnummern":[]})") << false << QVariant();
    // One incomplete number makes the whole contact unreadable; the entry is not dropped quietly.
    QTest::newRow("number without label")
        << QByteArray(R"({"id":"1","spam":false,"rufnummern":[{"nummer":"1","primaer":true}]})") << false << QVariant();
    QTest::newRow("id as number") << QByteArray(R"({"id":1,"spam":false,"rufnummern":[]})") << false << QVariant();
}

void TestKontakt::jsonForm()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QFETCH(QVariant, vorname);
    const std::optional<Kontakt> k = Kontakt::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(k.has_value(), readable);
    // A refused record has nothing more to compare.
    if (!k) return;
    QCOMPARE(k->vorname, opt(vorname));
    // Writing and reading again must give the same contact. Comparing the optionals also fails if
    // the written form cannot be read.
    QCOMPARE(Kontakt::fromJson(QJsonDocument::fromJson(k->toJson()).object()), k);
}

void TestKontakt::jsonWritesKeysInOrderAndLeavesOutAbsentTexts()
{
    Kontakt k{"id-1",
              std::nullopt,
              QStringLiteral("Meier \"M\""),
              QStringLiteral("Acme"),
              QStringLiteral("person"),
              true,
              {KontaktRufnummer{"+49 30 1", "Büro", true}}};
    // The bytes are compared, not the parsed object, because parsing would lose the key order;
    // QJsonObject sorts its keys and would put "firma" before "id". The absent first name is left
    // out instead of written as null, quotes are escaped, and "ü" is written as the two UTF-8
    // bytes C3 BC.
    QCOMPARE(k.toJson(),
             QByteArray("{\"id\":\"id-1\",\"nachname\":\"Meier \\\"M\\\"\",\"firma\":\"Acme\",\"typ\":\"person\","
                        "\"spam\":true,\"rufnummern\":[{\"nummer\":\"+49 30 1\",\"label\":\"B\xc3\xbcro\","
                        "\"primaer\":true}]}"));
    QCOMPARE(Kontakt::fromJson(QJsonDocument::fromJson(k.toJson()).object()), k);
}

// Runs without a GUI application object, so the list model used above must work without one too.
// The moc include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestKontakt)
#include "tst_kontaktbuch_kontakt.moc"
