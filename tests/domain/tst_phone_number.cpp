// The number normaliser, the dial filter and the builder of SIP URIs for numbers.

#include "domain/phone_number.h"

#include <QTest>

using namespace kavoro;

// Qt's metatype system stores the cells of a data table, and this makes std::optional<QString>
// known to it. The type in addColumn, the streamed value and the type in QFETCH must all be this
// one, as a plain QString in such a column is a type mismatch.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// An optional without a value, which differs from one holding an empty string. It has a name
// because the rows must stream exactly std::optional<QString>; std::nullopt has a type of its own
// and would not fit the column.
const std::optional<QString> absent;

} // namespace

// Checks five free functions on phone numbers. Where a slot has a partner ending in _data, Qt Test
// runs the slot once per row of that table, so a new case is normally just a new row. The slots
// share no state. The functions differ on purpose in what they accept: the normaliser passes odd
// text through, the dial filter drops it, and the URI builder and waehlnummer refuse it. A rule
// changed for one should therefore not be copied to the others unchecked.
class PhoneNumberTest : public QObject {
    Q_OBJECT

private slots:
    void normalise_data()
    {
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        // Both parameters are optionals, so a row can pass a string or absent on either side. The
        // streaming order has to match the order of the columns above.
        auto row = [](const char *name, std::optional<QString> in, std::optional<QString> out) {
            QTest::newRow(name) << in << out;
        };
        // The canonical forms of everyday writings.
        row("+49 (0)30 1234-567", u"+49 (0)30 1234-567"_qs, u"+49301234567"_qs);
        // A single leading zero marks a national number: 0301234567 loses its zero and gets the
        // country code, which gives +49 and 301234567.
        row("030 / 123 45 67", u"030 / 123 45 67"_qs, u"+49301234567"_qs);
        row("0049 30 1234567", u"0049 30 1234567"_qs, u"+49301234567"_qs);
        // Separators do not interrupt the run of leading zeros. Here four zeros go and a single
        // "+" takes their place.
        row("00 0049 30 1234567", u"00 0049 30 1234567"_qs, u"+49301234567"_qs);
        row("+0049 30 1234567", u"+0049 30 1234567"_qs, u"+49301234567"_qs);
        // Ten digits with neither a leading zero nor the country code in front count as national,
        // so 49 is added. The next row already starts with 49 and is long enough, so it gets just
        // the "+".
        row("1701234567", u"1701234567"_qs, u"+491701234567"_qs);
        row("491701234567", u"491701234567"_qs, u"+491701234567"_qs);
        // Seven digits is the shortest bare number that gets a country code; with six, as in the
        // next row, it stays as an internal or short number would be dialled.
        row("1234567 seven digits get the country", u"1234567"_qs, u"+491234567"_qs);
        row("123456 six digits stay", u"123456"_qs, u"123456"_qs);
        row("110", u"110"_qs, u"110"_qs);
        // A leading 49 is ambiguous, since it can also begin a national number. Length decides:
        // these eight digits get another 49 in front, while the nine digits of the next row are
        // read as already holding the country code.
        row("49301234 eight digits are national", u"49301234"_qs, u"+4949301234"_qs);
        row("493012345 nine digits are international", u"493012345"_qs, u"+493012345"_qs);
        row("dots and brackets are separators", u"(030) 123.45.67"_qs, u"+49301234567"_qs);
        row("trimmed, also line breaks", u" \t\n030 1234567\r\n "_qs, u"+49301234567"_qs);

        // URIs: tel in any case, SIP anywhere in the text and in any case, with parameters.
        row("tel:+49-30-1234567", u"tel:+49-30-1234567"_qs, u"+49301234567"_qs);
        row("TEL:030.1234567", u"TEL:030.1234567"_qs, u"+49301234567"_qs);
        row("Tel: mixed case", u"Tel:030 1234567"_qs, u"+49301234567"_qs);
        // Parameters survive after tel: but are cut from SIP URIs, as the sips row below shows.
        // The ";" is neither digit nor separator, so the rest comes back as it stands.
        row("tel with parameter", u"tel:+49301234567;phone-context=example.org"_qs,
            u"+49301234567;phone-context=example.org"_qs);
        row("sip:+49301234567@pbx", u"sip:+49301234567@pbx"_qs, u"+49301234567"_qs);
        row("<sips:0301234567;user=phone>", u"<sips:0301234567;user=phone>"_qs, u"+49301234567"_qs);
        row("sip with parameters and port", u"<sip:0301234567@pbx.example:5061;transport=tls>"_qs, u"+49301234567"_qs);
        // The escaped plus has to be decoded before the number is examined, otherwise "%" would
        // make it text that is returned unchanged.
        row("Anna <SIP:%2b49301234567@pbx>", u"Anna <SIP:%2b49301234567@pbx>"_qs, u"+49301234567"_qs);
        row("%2B upper case", u"sip:%2B49301234567@pbx"_qs, u"+49301234567"_qs);
        row("sip:@pbx gives the scheme word", u"sip:@pbx"_qs, u"sip"_qs);
        row("SIPS:@pbx keeps the scheme's case", u"SIPS:@pbx"_qs, u"SIPS"_qs);
        row("sip:12:34@pbx keeps the second colon", u"sip:12:34@pbx"_qs, u"12:34"_qs);
        // Once tel: is gone the text starts with a space, so the "+" is not in first place and is
        // dropped. The eleven digits 15551234567 then look national and get 49. The next row,
        // without the space, keeps its +1.
        row("tel: then a space, + is a separator", u"tel: +1 555 1234567"_qs, u"+4915551234567"_qs);
        row("tel:+1 555 1234567", u"tel:+1 555 1234567"_qs, u"+15551234567"_qs);

        // "(0)" only goes after a leading "+".
        row("0049 (0)30 1234567 keeps the zero", u"0049 (0)30 1234567"_qs, u"+490301234567"_qs);
        row("%2B49 (0)30 counts as leading +", u"%2B49 (0)30 1234567"_qs, u"+49301234567"_qs);
        row("+ inside the number is a separator", u"030+1234567"_qs, u"+49301234567"_qs);

        // Leading zeros.
        row("+0", u"+0"_qs, u"+"_qs);
        // A written "+" survives even when no digit follows the zeros, whereas zeros alone, as in
        // the rows below, give no value.
        row("+000", u"+000"_qs, u"+"_qs);
        row("0", u"0"_qs, absent);
        row("00", u"00"_qs, absent);
        row("0000", u"0000"_qs, absent);
        row("000 the third zero goes with 00", u"000"_qs, absent);
        row("00049", u"00049"_qs, u"+49"_qs);

        // Nothing to call or show.
        row("no input", absent, absent);
        row("empty", u""_qs, absent);
        row("white space only", u" \t\r\n "_qs, absent);
        row("sip:anonymous@pbx", u"sip:anonymous@pbx"_qs, absent);
        row("Anonymous", u"Anonymous"_qs, absent);
        row("UNKNOWN", u"UNKNOWN"_qs, absent);
        // U+212A folds to an ordinary "k" under Unicode case folding, so the comparison with
        // "unknown" must ignore case by Unicode rules and not just for ASCII letters.
        row("unknown with a Kelvin sign", u"UN\u212ANOWN"_qs, absent);
        row("()", u"()"_qs, absent);
        row("separators only", u"- / . +"_qs, absent);

        // Anything but digits and separators: the cleaned text, unchanged by the walk.
        row("**21#", u"**21#"_qs, u"**21#"_qs);
        row("030 1234 ext", u"030 1234 ext"_qs, u"030 1234 ext"_qs);
        // A tab is trimmed at the ends but is no separator inside the number, so the text is
        // returned as it is. The dial filter and waehlnummer do skip an inner tab.
        row("tab inside", u"030\t1234567"_qs, u"030\t1234567"_qs);
        row("line break inside", u"030\r\n1234567"_qs, u"030\r\n1234567"_qs);
        row("non-breaking space inside", u"030\u00A01234567"_qs, u"030\u00A01234567"_qs);
        // The "(0)" is removed before the walk over the characters, so it is missing even from
        // text that the walk then gives up on because of its letters.
        row("cleaned text after (0) removal", u"+49 (0)30 1234 ext"_qs, u"+49 30 1234 ext"_qs);
        row("cleaned text after tel: and sip:", u"tel:sip:12a@pbx"_qs, u"12a"_qs);
        // Digits of other scripts are not converted here and make the whole input plain text. The
        // dial filter below turns the same digits into ASCII.
        row("Arabic-Indic digit", u"030 ٣"_qs, u"030 ٣"_qs);
        row("fraction", u"030½"_qs, u"030½"_qs);
        row("circled digit", u"①030"_qs, u"①030"_qs);
        row("full-width digit", u"０30 1234567"_qs, u"０30 1234567"_qs);
        row("digit with combining mark", u"0301234567\u0301"_qs, u"0301234567\u0301"_qs);
    }

    void normalise()
    {
        QFETCH(std::optional<QString>, input);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(normalisiereRufnummer(input, u"49"_qs), expected);
    }

    // The country code comes without "+" and serves twice: as the prefix for national numbers and
    // as the start that marks an international one. With 43, the ten digits 4312345678 get just a
    // "+", while the eight digits 43123456 become +4343123456.
    void normaliseUsesTheGivenCountryCode()
    {
        QCOMPARE(normalisiereRufnummer(u"030 1234567"_qs, u"43"_qs), std::optional<QString>(u"+43301234567"_qs));
        QCOMPARE(normalisiereRufnummer(u"4312345678"_qs, u"43"_qs), std::optional<QString>(u"+4312345678"_qs));
        QCOMPARE(normalisiereRufnummer(u"43123456"_qs, u"43"_qs), std::optional<QString>(u"+4343123456"_qs));
    }

    void dialFilter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits and service codes") << u"*#21#+49"_qs << u"*#21#+49"_qs;
        // The filter drops signs but does not normalise: the zero in "(030)" stays, even after
        // +49.
        QTest::newRow("separators dropped") << u"+49 (030) 123-45/67"_qs << u"+490301234567"_qs;
        // Letters vanish without ending the number, so the 5 of the extension joins the digits
        // before it: 0301234 and 5 give 03012345.
        QTest::newRow("letters dropped") << u"030 1234 ext. 5"_qs << u"03012345"_qs;
        QTest::newRow("white space of all kinds") << u"\t0\u00A03\n0\r"_qs << u"030"_qs;
        QTest::newRow("fraction refused") << u"1½2"_qs << u"12"_qs;
        QTest::newRow("circled digit refused") << u"①2"_qs << u"2"_qs;
        // Unicode gives a superscript two the digit value 2 although it is no decimal digit. A
        // check of the digit value alone would yield 22 here.
        QTest::newRow("superscript refused") << u"2²"_qs << u"2"_qs;
        // A digit of another script is the same digit: "+49 ３０ 1234567" is +49301234567,
        // never the different number +491234567.
        QTest::newRow("full-width digits") << u"+49 ３０ 1234567"_qs << u"+49301234567"_qs;
        QTest::newRow("Arabic-Indic digits") << u"٠٣٠ ١٢٣٤٥٦٧"_qs << u"0301234567"_qs;
        QTest::newRow("Eastern Arabic-Indic digits") << u"۰۳۰۱۲"_qs << u"03012"_qs;
        QTest::newRow("Devanagari digits") << u"*२१#"_qs << u"*21#"_qs;
        QTest::newRow("mixed scripts keep their order") << u"٣3３"_qs << u"333"_qs;
        // This digit zero lies above U+FFFF and takes two UTF-16 units in a QString. Looking at
        // single QChars would miss it and give 7 instead of 70.
        QTest::newRow("non-BMP digit") << u"7\U0001D7D8"_qs << u"70"_qs;
        QTest::newRow("URI characters dropped") << u"sip:1@a;b=c>"_qs << u"1"_qs;
        QTest::newRow("nothing kept") << u"abc - /"_qs << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void dialFilter()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(waehlbareZeichen(input), expected);
    }

    void sipUri_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<std::optional<QString>>("expected");
        auto ok = [](const char *name, const char *nummer, const char *domain, const char *uri) {
            QTest::newRow(name) << QString::fromUtf8(nummer) << QString::fromUtf8(domain)
                                << std::optional<QString>(QString::fromUtf8(uri));
        };
        // Takes the number as a QString, unlike ok, so rows can build long inputs directly. The
        // table holds no error text; sipUri() checks that there is one.
        auto refused = [](const char *name, const QString &nummer, const char *domain) {
            QTest::newRow(name) << nummer << QString::fromUtf8(domain) << absent;
        };
        ok("international", "+49301234567", "sip.zelvano.de", "sip:+49301234567@sip.zelvano.de");
        ok("extension", "21", "pbx", "sip:21@pbx");
        ok("star code", "*21*0301234567", "pbx", "sip:*21*0301234567@pbx");
        // A "#" would start a fragment in a URI, so it is written as %23, while "*" may stand as
        // it is. #31# thus becomes %2331%23.
        ok("hash escaped", "#31#0301234567", "pbx", "sip:%2331%230301234567@pbx");
        ok("domain with port", "21", "pbx.example:5061", "sip:21@pbx.example:5061");
        ok("IPv4 domain", "21", "10.0.0.1", "sip:21@10.0.0.1");
        ok("IPv6 domain", "21", "[2001:db8::1]:5060", "sip:21@[2001:db8::1]:5060");
        ok("Arabic-Indic digits as ASCII", "٠٣٠١٢٣", "pbx", "sip:030123@pbx");
        ok("full-width digits as ASCII", "+４９３０#", "pbx", "sip:+4930%23@pbx");
        // The longest number allowed: the "+" counts too, so it is one plus 63 digits. The refused
        // rows below go one over with 65.
        ok("64 dialable characters", QByteArray(63, '1').prepend('+').constData(), "pbx",
           ("sip:+" + QByteArray(63, '1') + "@pbx").constData());
        // The limit counts characters before escaping: 64 hashes pass although they fill 192
        // characters in the URI.
        ok("64 characters with escapes", QByteArray(64, '#').constData(), "pbx",
           ("sip:" + QByteArray(64, '#').replace("#", "%23") + "@pbx").constData());

        refused("empty number", u""_qs, "pbx");
        refused("space", u"030 1234567"_qs, "pbx");
        refused("dash", u"030-1234567"_qs, "pbx");
        refused("letters", u"voicemail"_qs, "pbx");
        refused("at sign", u"21@evil.example"_qs, "pbx");
        refused("semicolon parameter", u"21;transport=udp"_qs, "pbx");
        refused("angle bracket", u"21>"_qs, "pbx");
        refused("CR LF header injection", u"21\r\nX-Evil: 1"_qs, "pbx");
        // A number must arrive unescaped. Text that already holds escapes is refused and not taken
        // over, so nothing is escaped twice.
        refused("percent", u"%2331"_qs, "pbx");
        refused("fraction", u"1½"_qs, "pbx");
        refused("circled digit", u"①"_qs, "pbx");
        refused("superscript", u"2²"_qs, "pbx");
        refused("empty domain", u"21"_qs, "");
        // The domain stands unescaped after the "@", where a ";" would begin a URI parameter.
        // Ports and bracketed IPv6 addresses pass, as the rows above show.
        refused("domain with parameter", u"21"_qs, "pbx;transport=udp");
        refused("domain with header", u"21"_qs, "pbx>\r\nX-Evil: 1");
        refused("domain with user", u"21"_qs, "a@pbx");
        refused("domain with space", u"21"_qs, "pbx example");
        refused("domain with scheme", u"21"_qs, "sip:pbx");
        refused("65 dialable characters", QString(65, u'1'), "pbx");
        refused("thousands of digits", QString(32767, u'9'), "pbx");
        refused("65 full-width digits", QString(65, QChar(0xFF11)), "pbx");
    }

    // WHEN a person types or pastes a number as numbers are written
    // THEN the grouping forms dial the number they write; other signs, and more digits than
    // any number has, are refused with a reason (nothing to dial is no refusal).
    void writtenNumbers_data()
    {
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<std::optional<QString>>("gewaehlt");
        // Together with gewaehlt this tells three outcomes apart: a number to dial, a refusal with
        // a reason, and input with nothing to dial, which has neither.
        QTest::addColumn<bool>("refused");

        auto dials = [](const char *name, const QString &eingabe, const char *nummer) {
            QTest::newRow(name) << eingabe << std::optional<QString>(QString::fromUtf8(nummer)) << false;
        };
        auto refused = [](const char *name, const QString &eingabe) {
            QTest::newRow(name) << eingabe << absent << true;
        };
        dials("national area code in brackets", u"(030) 7654321"_qs, "0307654321");
        dials("grouped in pairs", u"(030) 765 43 21"_qs, "0307654321");
        dials("national zero after the country code", u"+49 (0)30 7654321"_qs, "+49307654321");
        dials("national zero without space", u"+49(0)30-765 43 21"_qs, "+49307654321");
        // Here the "(0)" also goes after 00 and a country code, while the normaliser keeps that
        // zero. The 00 itself stays and is not turned into "+".
        dials("national zero after 00 and country code", u"0049 (0)30 7654321"_qs, "0049307654321");
        dials("three-digit country code", u"+420 (0)2 1234 5678"_qs, "+420212345678");
        dials("dots", u"030.765.43.21"_qs, "0307654321");
        dials("slash and hyphen", u"030 / 765-4321"_qs, "0307654321");
        dials("tab and no-break space", u"030\t765\u00A04321"_qs, "0307654321");
        dials("service code", u"*31#"_qs, "*31#");
        dials("pasted with direction marks", u"\u202A+49 30 7654321\u202C\u200E"_qs, "+49307654321");
        dials("zero-width space between groups", u"030\u200B7654321"_qs, "0307654321");
        dials("hash service code", u"#5"_qs, "#5");
        dials("full-width digits", u"(０３０) ７６５４３２１"_qs, "0307654321");
        dials("64 digits", QString(64, u'7'), QByteArray(64, '7').constData());
        // Separators do not count towards the limit: 32 and 32 digits make exactly 64. The refused
        // row with 33 and 32 makes 65.
        dials("64 digits in groups", QString(32, u'7') + u" - "_qs + QString(32, u'7'),
              QByteArray(64, '7').constData());
        // A "(0)" elsewhere is an ordinary zero in brackets.
        dials("zero in brackets inside the number", u"030 (0) 123"_qs, "0300123");

        QTest::newRow("blank") << u"  "_qs << absent << false;
        QTest::newRow("only separators") << u" ( ) - / . "_qs << absent << false;

        refused("letters", u"0800-FLOWERS"_qs);
        refused("extension word", u"030 1234 ext 5"_qs);
        refused("percent", u"%23"_qs);
        refused("URI parameter", u"123;maddr=evil.example"_qs);
        refused("SIP URI", u"sip:123@evil.example"_qs);
        refused("fraction", u"1½"_qs);
        refused("65 digits", QString(65, u'7'));
        refused("65 digits in groups", QString(33, u'7') + u" "_qs + QString(32, u'7'));
        refused("a pasted page of digits", QString(32767, u'9'));
    }

    void writtenNumbers()
    {
        QFETCH(QString, eingabe);
        QFETCH(std::optional<QString>, gewaehlt);
        QFETCH(bool, refused);
        // Starts non-empty to prove that waehlnummer clears an old reason when it accepts the
        // input or finds nothing to dial. Started empty, the check below could not notice a reason
        // left untouched.
        QString why = QStringLiteral("stale");
        QCOMPARE(waehlnummer(eingabe, &why), gewaehlt);
        QCOMPARE(!why.isEmpty(), refused);
        // Whatever is dialled passes the URI builder.
        if (gewaehlt) QVERIFY(sipUriFuerRufnummer(*gewaehlt, u"pbx"_qs));
    }

    // WHEN a URI's user part turns back into a number
    // THEN escapes are undone (only "%" with two hex digits), control and format characters
    // go, and the result is trimmed.
    void numberFromUserPart_data()
    {
        QTest::addColumn<QString>("userPart");
        QTest::addColumn<QString>("nummer");

        QTest::newRow("plain") << u"0301234"_qs << u"0301234"_qs;
        QTest::newRow("hash") << u"%235"_qs << u"#5"_qs;
        QTest::newRow("star and hash, upper case") << u"%2A31%23"_qs << u"*31#"_qs;
        QTest::newRow("lower-case hex") << u"%2a31%2b49"_qs << u"*31+49"_qs;
        QTest::newRow("percent itself") << u"100%25"_qs << u"100%"_qs;
        // %25 becomes "%", and the 23 behind it must not be read as a new escape. A second pass
        // would turn the result into "#", a different number.
        QTest::newRow("decoded once only") << u"%2523"_qs << u"%23"_qs;
        QTest::newRow("no hex digits") << u"12%G4"_qs << u"12%G4"_qs;
        QTest::newRow("percent at the end") << u"12%"_qs << u"12%"_qs;
        QTest::newRow("one hex digit at the end") << u"12%2"_qs << u"12%2"_qs;
        // The escapes stand for bytes, not characters: C3 and BC have to be collected and decoded
        // together as UTF-8 to give one letter.
        QTest::newRow("UTF-8 escapes") << u"M%C3%BCller"_qs << u"Müller"_qs;
        QTest::newRow("invalid UTF-8") << u"12%FF"_qs << u"12\uFFFD"_qs;
        // The three escapes form U+202E, a format character. Removal therefore has to follow
        // decoding, as does the trimming in the last row.
        QTest::newRow("escaped override removed") << u"%E2%80%AE0301234"_qs << u"0301234"_qs;
        QTest::newRow("escaped NUL and line break removed") << u"03%00012%0D%0A34"_qs << u"0301234"_qs;
        QTest::newRow("escaped spaces trimmed") << u"%20%2012%20"_qs << u"12"_qs;
    }

    void numberFromUserPart()
    {
        QFETCH(QString, userPart);
        QFETCH(QString, nummer);
        QCOMPARE(rufnummerAusUserPart(userPart), nummer);
    }

    void sipUri()
    {
        QFETCH(QString, nummer);
        QFETCH(QString, domain);
        QFETCH(std::optional<QString>, expected);
        // Starts empty, so a successful call must leave it empty and a refusal must fill it.
        QString error;
        QCOMPARE(sipUriFuerRufnummer(nummer, domain, &error), expected);
        // A refusal always says why, so the caller can log it.
        QCOMPARE(error.isEmpty(), expected.has_value());
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PhoneNumberTest)
#include "tst_phone_number.moc"
