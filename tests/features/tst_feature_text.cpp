// Text rules shared by the features: what counts as the first character of a text.

#include "features/feature_text.h"

#include <QTest>

using namespace kavoro;

// Checks that firstCharacter() cuts a text after its first grapheme cluster, not after its first
// UTF-16 unit or code point. Qt Test fills the table from the _data slot, then runs the test slot
// once per row.
class TestFeatureText : public QObject {
    Q_OBJECT

private slots:
    void firstCharacterIsAWholeGrapheme_data();
    void firstCharacterIsAWholeGrapheme();
};

void TestFeatureText::firstCharacterIsAWholeGrapheme_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("erstes");
    // clang-format off
    QTest::newRow("empty")                         << QString() << QString();
    QTest::newRow("one letter")                    << "A" << "A";
    QTest::newRow("ASCII word")                    << "Anna" << "A";
    // Two literals, because a hex escape takes every hex digit that follows: "\x01A" would be the
    // single character 0x1A.
    QTest::newRow("control character first")       << "\x01" "A" << "\x01";
    QTest::newRow("CR LF is one")                  << "\r\nA" << "\r\n";
    QTest::newRow("CR alone")                      << "\rA" << "\r";
    QTest::newRow("letter and combining accent")   << "E\u0301tienne" << "E\u0301";
    QTest::newRow("letter and zero-width joiner")  << "a\u200d" << "a\u200d";
    QTest::newRow("keycap")                        << "1\ufe0f\u20e3 Taxi" << "1\ufe0f\u20e3";
    QTest::newRow("letter and spacing mark")       << "k\u0903" << "k\u0903";
    QTest::newRow("umlaut")                        << "\u00dcbel" << "\u00dc";
    // U+1F600 takes two UTF-16 units, so cutting after one QChar would leave half a surrogate
    // pair.
    QTest::newRow("emoji")                         << QString::fromUtf8("\xf0\x9f\x98\x80x") << QString::fromUtf8("\xf0\x9f\x98\x80");
    // clang-format on
}

void TestFeatureText::firstCharacterIsAWholeGrapheme()
{
    QFETCH(QString, text);
    // QTEST fetches the expected value itself, from the column named here.
    QTEST(firstCharacter(text), "erstes");
}

QTEST_GUILESS_MAIN(TestFeatureText)
#include "tst_feature_text.moc"
