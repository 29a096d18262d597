// Which caller IDs are offered, which stay valid, and how the standard choice is labelled.

#include "domain/ausgehende_rufnummer.h"

#include <QSet>
#include <QTest>

using namespace kavoro;

using Angebot = std::optional<AusgehendeRufnummernAngebot>;
using Eintrag = AusgehendeRufnummernAngebot::Eintrag;

// Builds offers of caller IDs by hand and checks three results drawn from them: the list of
// choices, the label of the standard choice, and whether a stored choice still holds. Each table
// slot ending in _data feeds the slot of the same name, which runs once per row. An empty Angebot
// means that there is no provisioning data at all, a separate case from an offer whose list is
// empty. Equality and hashing of the choices are checked at the end without a table.
Q_DECLARE_METATYPE(Angebot)
Q_DECLARE_METATYPE(kavoro::AusgehendeRufnummer)

namespace {

// Leaving out nachStandort passes an empty optional, not false, so the rows can tell "not stated"
// from an explicit false.
AusgehendeRufnummernAngebot angebot(bool clir, QList<Eintrag> auswahl, std::optional<bool> nachStandort = {})
{
    return AusgehendeRufnummernAngebot{clir, std::move(auswahl), nachStandort};
}

// The third value marks the standard entry. In the choices below this number never gets a line of
// its own; it turns up only inside the label.
const Eintrag zentrale{u"pn-1"_qs, u"+49 30 1234567"_qs, true};
const Eintrag vertrieb{u"pn-2"_qs, u"+49 30 7654321"_qs, false};
const Eintrag service{u"pn-3"_qs, u"+49 40 555"_qs, false};

} // namespace

class AusgehendeRufnummerTest : public QObject {
    Q_OBJECT

private slots:
    void choices_data()
    {
        QTest::addColumn<Angebot>("data");
        QTest::addColumn<QList<AusgehendeRufnummer>>("choices");
        QTest::addColumn<QString>("label");
        const auto std_ = AusgehendeRufnummer::standard();
        const auto anon = AusgehendeRufnummer::anonym();
        // Identifier and number repeat those of vertrieb, because equality compares both.
        const auto pn2 = AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"+49 30 7654321"_qs);
        const auto pn3 = AusgehendeRufnummer::rufnummerMit(u"pn-3"_qs, u"+49 40 555"_qs);

        QTest::newRow("no provisioning data") << Angebot() << QList{std_} << u"Standard"_qs;
        QTest::newRow("empty offer") << Angebot(angebot(false, {})) << QList{std_} << u"Standard"_qs;
        QTest::newRow("standard entry not offered twice, label names it")
            << Angebot(angebot(false, {zentrale, vertrieb})) << QList{std_, pn2} << u"Standard (+49 30 1234567)"_qs;
        // Dropping zentrale from pn-3, pn-1, pn-2 leaves pn-3 before pn-2, so the list is not
        // sorted by identifier. The first flag being true adds anon at the end.
        QTest::newRow("service order kept, anonym last")
            << Angebot(angebot(true, {service, zentrale, vertrieb})) << QList{std_, pn3, pn2, anon}
            << u"Standard (+49 30 1234567)"_qs;
        QTest::newRow("by location with standard entry")
            << Angebot(angebot(true, {vertrieb, zentrale}, true)) << QList{std_, pn2, anon}
            << u"Automatisch nach Standort (sonst +49 30 1234567)"_qs;
        QTest::newRow("by location without standard entry")
            << Angebot(angebot(false, {vertrieb}, true)) << QList{std_, pn2} << u"Automatisch nach Standort"_qs;
        // An explicit false gives the same label as leaving the value out.
        QTest::newRow("by location false")
            << Angebot(angebot(false, {zentrale}, false)) << QList{std_} << u"Standard (+49 30 1234567)"_qs;
        // Two entries are marked as standard. Neither becomes a choice, and the earlier one,
        // zentrale, supplies the number in the label.
        QTest::newRow("first standard entry names the label")
            << Angebot(angebot(false, {vertrieb, zentrale, Eintrag{u"pn-9"_qs, u"999"_qs, true}})) << QList{std_, pn2}
            << u"Standard (+49 30 1234567)"_qs;
    }

    void choices()
    {
        QFETCH(Angebot, data);
        QTEST(AusgehendeRufnummer::auswahl(data), "choices");
        QTEST(AusgehendeRufnummer::standardBeschriftung(data), "label");
    }

    void validity_data()
    {
        QTest::addColumn<Angebot>("data");
        QTest::addColumn<AusgehendeRufnummer>("choice");
        QTest::addColumn<bool>("valid");
        // Both offers hold the same entries and differ only in the first flag, so that flag alone
        // decides the anonym rows.
        const Angebot withClir = angebot(true, {zentrale, vertrieb});
        const Angebot withoutClir = angebot(false, {zentrale, vertrieb});
        const auto std_ = AusgehendeRufnummer::standard();
        const auto anon = AusgehendeRufnummer::anonym();

        QTest::newRow("standard without data") << Angebot() << std_ << true;
        QTest::newRow("anonym without data") << Angebot() << anon << false;
        QTest::newRow("number without data")
            << Angebot() << AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"+49 30 7654321"_qs) << false;
        QTest::newRow("standard with data") << withoutClir << std_ << true;
        QTest::newRow("anonym allowed") << withClir << anon << true;
        QTest::newRow("anonym not allowed") << withoutClir << anon << false;
        // The text "x" differs from the offered number, yet the choice holds: validity goes by the
        // identifier alone.
        QTest::newRow("number offered") << withoutClir << AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"x"_qs)
                                        << true;
        // An explicit choice of the standard number stays valid although choices() does not list
        // it separately.
        QTest::newRow("standard-marked number counts")
            << withoutClir << AusgehendeRufnummer::rufnummerMit(u"pn-1"_qs, u"+49 30 1234567"_qs) << true;
        QTest::newRow("identifier gone, same number shown elsewhere")
            << withoutClir << AusgehendeRufnummer::rufnummerMit(u"pn-7"_qs, u"+49 30 7654321"_qs) << false;
    }

    void validity()
    {
        QFETCH(Angebot, data);
        QFETCH(AusgehendeRufnummer, choice);
        QTEST(AusgehendeRufnummer::istGueltig(choice, data), "valid");
    }

    void equalityAndHash()
    {
        const auto a = AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"+49 30 7654321"_qs);
        QCOMPARE(a, AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"+49 30 7654321"_qs));
        // Equality is stricter than validity: the same identifier with different spacing in the
        // number is another value.
        QVERIFY(a != AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"+49307654321"_qs));
        QVERIFY(a != AusgehendeRufnummer::rufnummerMit(u"pn-3"_qs, u"+49 30 7654321"_qs));
        QCOMPARE(AusgehendeRufnummer(), AusgehendeRufnummer::standard());
        QVERIFY(AusgehendeRufnummer::standard() != AusgehendeRufnummer::anonym());
        const QSet<AusgehendeRufnummer> set{a, AusgehendeRufnummer::standard(), AusgehendeRufnummer::anonym(),
                                            AusgehendeRufnummer::rufnummerMit(u"pn-2"_qs, u"+49 30 7654321"_qs)};
        // The fourth element equals a, so four insertions leave three members. This also needs
        // equal values to have equal hashes.
        QCOMPARE(set.size(), 3);
    }
};

QTEST_GUILESS_MAIN(AusgehendeRufnummerTest)
#include "tst_ausgehende_rufnummer.moc"
