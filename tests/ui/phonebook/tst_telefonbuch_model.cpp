// The phone book's rules without a window: which section a contact files under, the header's
// subtitle, the empty hint and the jump bar, the secondary line of a row, the detail's
// number labels and texts, and the list model's sections and search.

#include "features/kontakt.h"
#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/phonebook/phone_book_model.h"

#include <QTest>
#include <QTimeZone>

using namespace kavoro;

// Checks the phone book's text and section functions and KontaktListeModell with plain values, so
// neither a service nor a screen is involved. Most slots are table-driven: the slot ending in
// _data fills named columns, and its partner runs once per row and fetches them by the same names
// and types. Contacts come from person() and go through sortiertNachSchluessel before they reach
// the model, because the expected rows and sections rest on that order. The declaration here makes
// the state enum known to Qt's metatype system, which carries the column values.
Q_DECLARE_METATYPE(kavoro::Kontaktbuch::Zustand)

namespace {

// Only a null QString becomes nullopt; "" stays a value that is set but empty. Table rows use this
// difference: QString() means the field is absent, "" means it is there without content.
std::optional<QString> opt(const QString &text)
{
    if (text.isNull()) return std::nullopt;
    return text;
}

// The name fields pass through opt(), so leaving out firma gives a contact without a company,
// while "" gives one whose company is set but empty. Both forms occur in the tables below.
Kontakt person(const QString &id, const QString &vorname, const QString &nachname, const QString &firma = QString(),
               QList<KontaktRufnummer> nummern = {}, bool spam = false)
{
    Kontakt k;
    k.id = id;
    k.vorname = opt(vorname);
    k.nachname = opt(nachname);
    k.firma = opt(firma);
    k.rufnummern = std::move(nummern);
    k.spam = spam;
    return k;
}

// Returns the keys in list order and keeps repeats, which abschnitteNachPosition needs because one
// key can head two sections.
QStringList schluesselVon(const KontaktListeModell &model)
{
    QStringList keys;
    for (const auto &a : model.abschnitte()) keys << a.schluessel;
    return keys;
}

// The ids of the contacts in the order the list shows them. rowCount() includes the section
// headers, so header rows are skipped here and the result can be compared with a plain list of
// contacts.
QStringList idsVon(const KontaktListeModell &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        if (!model.index(row).data(KontaktListeModell::IstKopfRolle).toBool())
            ids << model.index(row).data(KontaktListeModell::IdRolle).toString();
    return ids;
}

} // namespace

class TestTelefonbuchModel : public QObject {
    Q_OBJECT

private slots:
    // The subtitle shows local time, so the zone is fixed before the first test; otherwise the
    // expected times would depend on the machine running them.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void abschnittSchluesselFaltetUndHebtAn_data()
    {
        QTest::addColumn<QString>("sortierSchluessel");
        QTest::addColumn<QString>("abschnitt");

        // U+0001 separates the fields of a sort key. It is lower than any printable character, so
        // in a comparison by code unit a short name sorts before a longer one that begins with it.
        const QString sep = QString(QChar(0x0001));
        QTest::newRow("MUELLER") << "MUELLER" + sep + "HANS" + sep << "M";
        QTest::newRow("ÉTIENNE") << QString::fromUtf8("ÉTIENNE") + sep + sep << "E";
        // The same name may arrive with É as one code point or as E followed by a combining
        // accent; both must land in the same section.
        QTest::newRow("É decomposed") << QString::fromUtf8("E\u0301TIENNE") + sep + sep << "E";
        QTest::newRow("ÄRZTEHAUS") << QString::fromUtf8("ÄRZTEHAUS AM MARKT") + sep + sep << "A";
        // From here to the separator row, everything that does not begin with a letter files under
        // #: digits, signs, an empty key.
        QTest::newRow("0800 SERVICE") << "0800 SERVICE" + sep + sep << "#";
        QTest::newRow("plus sign") << "+4930123" + sep + sep << "#";
        QTest::newRow("other sign") << "(SPERRE)" + sep + sep << "#";
        QTest::newRow("empty") << QString() << "#";
        // A leading separator means the first field is empty. The key looks at the first character
        // alone and does not go on to ANNA.
        QTest::newRow("separator first") << sep + "ANNA" + sep << "#";
        QTest::newRow("Greek") << QString::fromUtf8("ΩΜΕΓΑ") + sep + sep << QString::fromUtf8("Ω");
        // The expected value is the Greek capital alpha, not the Latin A it resembles: folding
        // drops the accent but stays in the script. The Cyrillic Ё row works the same way.
        QTest::newRow("Greek with tonos") << QString::fromUtf8("ΆΝΝΑ") + sep + sep << QString::fromUtf8("Α");
        QTest::newRow("Cyrillic") << QString::fromUtf8("ЖУКОВ") + sep + sep << QString::fromUtf8("Ж");
        QTest::newRow("Cyrillic Ё") << QString::fromUtf8("ЁЛКИН") + sep + sep << QString::fromUtf8("Е");
        // Upper-casing ß gives "SS", of which the key keeps one letter. The capital ẞ in the next
        // row is already upper case and has no accent to drop, so it keeps a section of its own.
        QTest::newRow("sharp s small") << QString::fromUtf8("ßLER") + sep + sep << "S";
        QTest::newRow("sharp s capital") << QString::fromUtf8("ẞLER") + sep + sep << QString::fromUtf8("ẞ");
        QTest::newRow("lower case letter") << QString::fromUtf8("émile") + sep + sep << "E";
        // This letter takes two UTF-16 units. A key cut to a single QChar would hold half a
        // surrogate pair, so the expected value is the whole upper-case letter.
        QTest::newRow("letter outside the BMP") << QString::fromUtf8("𐐷X") + sep + sep << QString::fromUtf8("𐐏");
    }

    void abschnittSchluesselFaltetUndHebtAn()
    {
        QFETCH(QString, sortierSchluessel);
        QFETCH(QString, abschnitt);
        QCOMPARE(abschnittSchluessel(sortierSchluessel), abschnitt);
    }

    // The key as a contact's own sort key gives it: last name, else company, else first name.
    void abschnittEinesKontakts_data()
    {
        QTest::addColumn<QString>("vorname");
        QTest::addColumn<QString>("nachname");
        QTest::addColumn<QString>("firma");
        QTest::addColumn<QString>("abschnitt");

        // clang-format off
        QTest::newRow("last name") << "Hans" << QString::fromUtf8("Müller") << "Zett AG" << "M";
        // clang-format on
        QTest::newRow("company") << QString() << QString() << QString::fromUtf8("Ärztehaus") << "A";
        // A last name of spaces counts as missing, and with no company either the first name
        // decides: étienne gives E.
        QTest::newRow("first name") << QString::fromUtf8("étienne") << "  " << QString() << "E";
        QTest::newRow("sharp s in lower case") << QString() << QString::fromUtf8("ßmann") << QString() << "S";
        QTest::newRow("number only") << QString() << QString() << QString() << "#";
    }

    void abschnittEinesKontakts()
    {
        QFETCH(QString, vorname);
        QFETCH(QString, nachname);
        QFETCH(QString, firma);
        QFETCH(QString, abschnitt);
        // Every contact gets the number, so the rows with a name also show that a number does not
        // displace it; "number only" has nothing else and lands under #.
        const Kontakt k = person("k", vorname, nachname, firma, {{"0800 123456", "", true}});
        QCOMPARE(abschnittSchluessel(k.sortierSchluessel()), abschnitt);
    }

    void untertitel_data()
    {
        QTest::addColumn<Kontaktbuch::Zustand>("zustand");
        QTest::addColumn<QString>("fehler");
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<QDateTime>("aktualisiertAm");
        QTest::addColumn<QString>("untertitel");

        // 09:05 UTC in December is 10:05 in Berlin, one hour ahead in winter. A summer date would
        // need two hours in the expected texts.
        const QDateTime stand(QDate(2026, 12, 16), QTime(9, 5), QTimeZone::utc());
        // Without a load time the "Stand" part is left out entirely, and 1 is the count that takes
        // the singular.
        QTest::newRow("one contact") << Kontaktbuch::Zustand::bereit << QString() << 1 << QDateTime() << "1 Kontakt";
        QTest::newRow("none") << Kontaktbuch::Zustand::leer << QString() << 0 << QDateTime() << "0 Kontakte";
        QTest::newRow("three with time") << Kontaktbuch::Zustand::bereit << QString() << 3 << stand
                                         << QString::fromUtf8("3 Kontakte · Stand 16. Dez. 2026, 10:05");
        QTest::newRow("empty after a load") << Kontaktbuch::Zustand::leer << QString() << 0 << stand
                                            << QString::fromUtf8("0 Kontakte · Stand 16. Dez. 2026, 10:05");
        // The error replaces the whole subtitle, time included, only in the state fehler. The next
        // row has an error text too, but its state is bereit, so count and time stay.
        QTest::newRow("error on an empty book") << Kontaktbuch::Zustand::fehler << "Zelvano-Anmeldung abgelaufen" << 0
                                                << stand << "Zelvano-Anmeldung abgelaufen";
        QTest::newRow("failed reload keeps the count")
            << Kontaktbuch::Zustand::bereit << "Keine Verbindung" << 2 << stand
            << QString::fromUtf8("2 Kontakte · Stand 16. Dez. 2026, 10:05");
        // With no error text to show, the subtitle falls back to the count instead of being blank.
        QTest::newRow("error state without text")
            << Kontaktbuch::Zustand::fehler << QString() << 0 << QDateTime() << "0 Kontakte";
        QTest::newRow("loading") << Kontaktbuch::Zustand::laedt << QString() << 12 << stand
                                 << QString::fromUtf8("12 Kontakte · Stand 16. Dez. 2026, 10:05");
    }

    void untertitel()
    {
        QFETCH(Kontaktbuch::Zustand, zustand);
        QFETCH(QString, fehler);
        QFETCH(int, anzahl);
        QFETCH(QDateTime, aktualisiertAm);
        QFETCH(QString, untertitel);
        TelefonbuchKopfStand stand;
        stand.zustand = zustand;
        stand.fehler = opt(fehler);
        stand.anzahl = anzahl;
        // An invalid QDateTime in the table stands for "never loaded", so the field is left unset
        // rather than filled with an invalid time.
        if (aktualisiertAm.isValid()) stand.aktualisiertAm = aktualisiertAm;
        QCOMPARE(telefonbuchUntertitel(stand), untertitel);
    }

    void leerhinweisUndSprungleiste_data()
    {
        QTest::addColumn<QString>("suche");
        QTest::addColumn<Kontaktbuch::Zustand>("zustand");
        QTest::addColumn<int>("abschnitte");
        QTest::addColumn<QString>("titel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sprungleiste");
        QTest::addColumn<bool>("neuLaden");

        // clang-format off
        QTest::newRow("empty book") << "" << Kontaktbuch::Zustand::leer << 0 << "Keine Kontakte" << "" << false << true;
        // Loading is the one state that adds a text under the title, and only without a search:
        // the "xy" row below has the same state but an empty text.
        QTest::newRow("loading") << "" << Kontaktbuch::Zustand::laedt << 0 << "Keine Kontakte"
                                 << "Kontakte werden geladen ..." << false << false;
        QTest::newRow("error") << "" << Kontaktbuch::Zustand::fehler << 0 << "Keine Kontakte" << "" << false << true;
        QTest::newRow("no match while loading") << "xy" << Kontaktbuch::Zustand::laedt << 0 << "Keine Treffer" << ""
                                                << false << false;
        // The search is not trimmed for this decision. Two spaces already count as a search, so
        // the title is "Keine Treffer" even though the book is empty.
        QTest::newRow("spaces on an empty book") << "  " << Kontaktbuch::Zustand::bereit << 0 << "Keine Treffer" << ""
                                                 << false << true;
        // The jump bar needs at least five sections, so 4 and 5 mark the two sides of the limit.
        // The title stays "Keine Kontakte" in both rows because telefonbuchLeerhinweis is given
        // only the search and the state, not how much is listed.
        QTest::newRow("four sections") << "" << Kontaktbuch::Zustand::bereit << 4 << "Keine Kontakte" << "" << false
                                       << true;
        QTest::newRow("five sections") << "" << Kontaktbuch::Zustand::bereit << 5 << "Keine Kontakte" << "" << true
                                       << true;
        QTest::newRow("five sections, spaces typed") << " " << Kontaktbuch::Zustand::bereit << 5 << "Keine Treffer"
                                                     << "" << false << true;
        // clang-format on
    }

    void leerhinweisUndSprungleiste()
    {
        QFETCH(QString, suche);
        QFETCH(Kontaktbuch::Zustand, zustand);
        QFETCH(int, abschnitte);
        QFETCH(QString, titel);
        QFETCH(QString, text);
        QFETCH(bool, sprungleiste);
        QFETCH(bool, neuLaden);
        const TelefonbuchLeerhinweis hinweis = telefonbuchLeerhinweis(suche, zustand);
        QCOMPARE(hinweis.titel, titel);
        QCOMPARE(hinweis.text, text);
        QCOMPARE(sprungleisteSichtbar(suche, abschnitte), sprungleiste);
        // Reloading depends on the state alone: it is off during laedt and on in the other states,
        // whatever is typed.
        QCOMPARE(telefonbuchNeuLadenAktiv(zustand), neuLaden);
    }

    // The row shows the number when it can, the company only without a usable number.
    void zweiteZeile_data()
    {
        QTest::addColumn<Kontakt>("kontakt");
        QTest::addColumn<QString>("zeile");

        // The leading 0 is replaced by +49 and the spaces inside the number go: "030 1234567"
        // becomes "+49 301234567".
        QTest::newRow("number before company")
            << person("1", "Hans", "Meier", "Meier GmbH", {{"030 1234567", "", true}}) << "+49 301234567";
        // The primary flag beats the position, so the second number is shown. When no number
        // carries the flag, as in the next row, the first one is used.
        QTest::newRow("primary before first")
            << person("2", "Hans", "Meier", "", {{"0891111", "Buero", false}, {"+49 171 222", "mobil", true}})
            << "+49 171222";
        QTest::newRow("first without primary")
            << person("3", "Hans", "Meier", "", {{"0891111", "", false}, {"0302222", "", false}}) << "+49 891111";
        // Brackets and spaces are dropped. Unlike a +49 number, this one gets no space after its
        // country code.
        QTest::newRow("foreign number normalised")
            << person("4", "Jo", "", "", {{"+1 (555) 0100", "", true}}) << "+15550100";
        // "21" starts with neither 0 nor +, so no country code is added.
        QTest::newRow("extension as it is") << person("5", "Jo", "", "", {{"21", "", true}}) << "21";
        // "(-)" contains no digit, so the contact counts as having no usable number and the
        // company takes the line.
        QTest::newRow("unreadable number, company")
            << person("6", "Hans", "Meier", "Meier GmbH", {{"(-)", "", true}}) << "Meier GmbH";
        QTest::newRow("person and company, no number") << person("7", "Hans", "Meier", "Meier GmbH") << "Meier GmbH";
        // The company fills the second line only next to a person's name. Here both name fields
        // are empty, so the line reports the missing number instead.
        QTest::newRow("company only, no number") << person("8", "", "", "Meier GmbH") << "Keine Rufnummer";
        QTest::newRow("nothing") << person("9", "Hans", "", "") << "Keine Rufnummer";
    }

    void zweiteZeile()
    {
        QFETCH(Kontakt, kontakt);
        QFETCH(QString, zeile);
        QCOMPARE(kontaktZweiteZeile(kontakt), zeile);
    }

    void rufnummerInDerDetailansicht_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("primaer");
        QTest::addColumn<QString>("labelText");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("menu");

        // clang-format off
        QTest::newRow("primary without label") << "030 1234567" << "" << true << "Hauptnummer" << "+49 301234567"
                                               << "Anrufen: +49 301234567";
        // A stored label always wins, even on the primary number as the next row shows. Without
        // one, the primary flag chooses between "Hauptnummer" and "Telefon".
        QTest::newRow("other without label") << "0171 555" << "" << false << "Telefon" << "+49 171555"
                                             << "Anrufen: +49 171555";
        QTest::newRow("labelled primary") << "+4989123" << "Zentrale" << true << "Zentrale" << "+49 89123"
                                          << "Anrufen: +49 89123";
        // The detail text falls back to the stored string when no digits can be read, whereas the
        // menu text puts nothing after its prefix.
        QTest::newRow("unreadable shown as stored") << "(-)" << "Fax" << false << "Fax" << "(-)" << "Anrufen: ";
        // The 0049 prefix is treated like +49, so the country code is not added a second time:
        // "0049 30 99" becomes "+49 3099".
        QTest::newRow("0049 form") << "0049 30 99" << "" << false << "Telefon" << "+49 3099" << "Anrufen: +49 3099";
        // clang-format on
    }

    void rufnummerInDerDetailansicht()
    {
        QFETCH(QString, nummer);
        QFETCH(QString, label);
        QFETCH(bool, primaer);
        QFETCH(QString, labelText);
        QFETCH(QString, text);
        QFETCH(QString, menu);
        const KontaktRufnummer r{nummer, label, primaer};
        QCOMPARE(rufnummerLabel(r), labelText);
        QCOMPARE(rufnummerText(r), text);
        QCOMPARE(anrufenMenuText(r), menu);
    }

    // WHEN a folded initial sorts after Z THEN it opens a section of its own there, with a
    // key that already heads one, and each keeps its own header row.
    void abschnitteNachPosition()
    {
        KontaktListeModell model;
        QList<Kontakt> buch{person("a", "Ali", "Adler"), person("b", "Olga", "Ott"), person("c", "Zoe", "Zander"),
                            person("d", "Ece", QString::fromUtf8("Özdemir")),
                            person("e", "", "", "0800 Service", {{"0800 1", "", true}})};
        // Sorted, the book runs 0800 Service, Adler, Ott, Zander, Özdemir. Ö has a higher code
        // than Z and so comes last, although its section key folds to O.
        buch = sortiertNachSchluessel(buch);
        model.setKontakte(buch);
        QCOMPARE(schluesselVon(model), (QStringList{"#", "A", "O", "Z", "O"}));
        // Five contacts and five headers. With one contact per section, headers sit on the even
        // rows 0 to 8 and contacts on the odd rows 1 to 9, so Ott's header is row 4 and Özdemir's
        // is row 8.
        QCOMPARE(model.rowCount(), 10);
        QCOMPARE(model.abschnitte().at(4).kopfZeile, 8);
        // Sections have to be told apart by index, since the key O stands for both index 2 and
        // index 4.
        QCOMPARE(model.abschnittVon(9), 4);
        QCOMPARE(model.index(9).data(KontaktListeModell::IdRolle).toString(), "d");
        QCOMPARE(model.abschnitte().at(2).kopfZeile, 4);
        QVERIFY(!(model.flags(model.index(4)) & Qt::ItemIsSelectable));
    }

    // The model's prepared search must give exactly the contact book's hits, in book order.
    void sucheWieDasKontaktbuch_data()
    {
        QTest::addColumn<QString>("suche");
        QTest::newRow("blank") << "   ";
        QTest::newRow("name part, any case") << "MEI";
        QTest::newRow("umlaut") << QString::fromUtf8("müll");
        QTest::newRow("umlaut upper") << QString::fromUtf8("MÜLL");
        QTest::newRow("decomposed umlaut") << QString::fromUtf8("mu\u0308ll");
        QTest::newRow("company") << "gmbh";
        QTest::newRow("company with spaces around") << "  GmbH ";
        QTest::newRow("digits of a number") << "1234";
        QTest::newRow("national form finds international") << "030 123";
        QTest::newRow("international finds national") << "+4930123";
        QTest::newRow("0049 form") << "0049 89";
        // Contact 4 stores its number in the same Arabic-Indic digits, so this row covers digits
        // outside ASCII on both sides of the comparison.
        QTest::newRow("digits of another script") << QString::fromUtf8("١٢٣");
        QTest::newRow("plus only") << "+";
        QTest::newRow("no match") << "xyz";
        QTest::newRow("first and last name") << "hans meier";
        QTest::newRow("sharp s") << QString::fromUtf8("straße");
    }

    void sucheWieDasKontaktbuch()
    {
        QFETCH(QString, suche);
        QList<Kontakt> buch{
            person("1", "Hans", "Meier", "Meier GmbH", {{"030 1234567", "", true}}),
            person("2", "Eva", QString::fromUtf8("Müller"), "", {{"+49 89 555", "mobil", false}}),
            person("3", "", "", "Acme GmbH", {{"0041 44 1234", "", true}}),
            person("4", "Ali", QString::fromUtf8("Straße"), "", {{"\u0661\u0662\u0663\u0664", "", true}}),
            person("5", "Kim", "Ohne", "", {}),
            person("6", "", "", "", {{"+4930123999", "", false}}),
            person("7", "Leo", "Zett", "Meier Hausbau", {{"21", "", true}, {"0049 89 777", "", false}}),
        };
        buch = sortiertNachSchluessel(buch);
        // The expected hits are computed with Kontakt::matches instead of being listed per row.
        // Whoever changes the matching rule there must change the model's prepared search too, or
        // this test fails.
        QStringList erwartet;
        for (const Kontakt &k : buch)
            if (k.matches(suche)) erwartet << k.id;

        KontaktListeModell model;
        model.setKontakte(buch);
        model.setSuche(suche);
        QCOMPARE(idsVon(model), erwartet);
        // The hit count covers contacts only; header rows are not part of it.
        QCOMPARE(model.trefferAnzahl(), erwartet.size());
        // The model hands back the search as it was typed, so surrounding spaces and letter case
        // must survive the preparation.
        QCOMPARE(model.suche(), suche);
    }

    // The selection is drawn wherever its contact is listed, and survives a new search.
    void auswahlUeberDieSucheHinweg()
    {
        KontaktListeModell model;
        model.setKontakte(sortiertNachSchluessel({person("a", "Ali", "Adler"), person("b", "Bea", "Berg")}));
        // Selected before the search hides it, so the test shows that filtering does not clear the
        // selection.
        model.setAuswahl(QStringLiteral("b"));
        model.setSuche(QStringLiteral("Adler"));
        // A contact filtered out by the search has no row, which is reported as -1.
        QCOMPARE(model.zeileVon("b"), -1);
        model.setSuche(QString());
        const int zeile = model.zeileVon("b");
        // Row 0 is a section header, so a listed contact is always further down; with both
        // contacts shown, b is on row 3, after header A, Adler and header B.
        QVERIFY(zeile > 0);
        QVERIFY(model.index(zeile).data(KontaktListeModell::AusgewaehltRolle).toBool());
        QVERIFY(!model.index(model.zeileVon("a")).data(KontaktListeModell::AusgewaehltRolle).toBool());
    }
};

// No GUI application is created, so these tests run without a display; a test that needs widgets
// or fonts does not belong here.
QTEST_GUILESS_MAIN(TestTelefonbuchModel)
#include "tst_telefonbuch_model.moc"
