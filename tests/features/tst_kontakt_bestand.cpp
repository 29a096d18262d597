// A prepared list of contacts: the result must be the one each contact has on its own, with
// the texts that repeat across the list held once.

#include "domain/phone_number.h"
#include "features/feature_text.h"
#include "features/kontaktbuch.h"

#include <QTest>

#include <map>

using namespace kavoro;

namespace {

// A list with what the preparation tells apart: names, companies and numbers absent or
// blank, initials of several scripts and a combining mark, spam, numbers that several
// contacts share (one of them owns it in the index), repeated labels and types.
QList<Kontakt> liste(int anzahl)
{
    static const char *const vornamen[] = {"Anna", "J\u00fcrgen", "", " ", "\u00c9mile", "Zo\u00eb"};
    static const char *const nachnamen[] = {
        "M\u00fcller", "\u00d6zdemir", "\u039f\u03bc\u03ad\u03b3\u03b1", "E\u0301tienne", "", "van Dijk",
        "1A",          "\u017bak"};
    QList<Kontakt> kontakte;
    for (int i = 0; i < anzahl; ++i) {
        Kontakt k;
        k.id = QStringLiteral("k%1").arg(i);
        if (i % 5 != 0) k.vorname = QString::fromUtf8(vornamen[i % 6]);
        if (i % 7 != 0) k.nachname = QString::fromUtf8(nachnamen[(i / 3) % 8]);
        if (i % 4 == 0) k.firma = QStringLiteral("Firma %1").arg(i % 13);
        if (i % 3 == 0) k.typ = QStringLiteral("person");
        k.spam = i % 97 == 0;
        k.rufnummern.append(
            KontaktRufnummer{QStringLiteral("+49 30 %1").arg(i % 1500), QStringLiteral("B\u00fcro"), i % 2 == 0});
        if (i % 3 == 1)
            k.rufnummern.append(KontaktRufnummer{QStringLiteral("0171 %1").arg(i), QStringLiteral("mobil"), false});
        if (i % 11 == 0)
            k.rufnummern.append(KontaktRufnummer{QStringLiteral("\u0663\u0664 %1").arg(i), QString(), false});
        kontakte.append(k);
    }
    return kontakte;
}

} // namespace

class TestKontaktBestand : public QObject {
    Q_OBJECT

private slots:
    void preparedListIsEachContactAlone_data();
    void preparedListIsEachContactAlone();
};

void TestKontaktBestand::preparedListIsEachContactAlone_data()
{
    QTest::addColumn<int>("anzahl");
    QTest::addColumn<bool>("mitSchluessel");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("one") << 1 << false;
    QTest::newRow("some") << 1999 << false;
    QTest::newRow("many") << 6007 << false;
    QTest::newRow("many, sort keys at hand") << 6007 << true;
}

void TestKontaktBestand::preparedListIsEachContactAlone()
{
    QFETCH(int, anzahl);
    QFETCH(bool, mitSchluessel);
    const QList<Kontakt> kontakte = liste(anzahl);
    QList<QString> schluessel;
    if (mitSchluessel)
        for (const Kontakt &k : kontakte) schluessel.append(k.sortierSchluessel());
    const std::shared_ptr<const KontaktBestand> bestand = KontaktBestand::aus(kontakte, schluessel);

    QCOMPARE(bestand->kontakte, kontakte);
    QCOMPARE(bestand->formen.size(), kontakte.size());
    QCOMPARE(qsizetype(bestand->abschnitt.size()), kontakte.size());
    QStringList ersteVerwendung;
    for (qsizetype i = 0; i < kontakte.size(); ++i) {
        const Kontakt &k = kontakte.at(i);
        const KontaktSuchform allein = KontaktSuchform::aus(k);
        const KontaktSuchform &form = bestand->formen.at(i);
        QCOMPARE(form.name(), allein.name());
        QCOMPARE(form.firma(), allein.firma());
        QCOMPARE(form.nummernAnzahl(), allein.nummernAnzahl());
        for (qsizetype n = 0; n < allein.nummernAnzahl(); ++n) {
            QCOMPARE(form.nummer(n).text, allein.nummer(n).text);
            QCOMPARE(form.nummer(n).ascii, allein.nummer(n).ascii);
            QCOMPARE(form.nummer(n).normalisiert, allein.nummer(n).normalisiert);
            QCOMPARE(form.normalisiert(n), allein.normalisiert(n));
        }
        const QString abschnitt = bestand->abschnittsSchluessel.at(bestand->abschnitt.at(size_t(i)));
        QCOMPARE(abschnitt, abschnittSchluessel(k.sortierSchluessel()));
        if (!ersteVerwendung.contains(abschnitt)) ersteVerwendung.append(abschnitt);
    }
    QCOMPARE(bestand->abschnittsSchluessel, ersteVerwendung);

    // Each number belongs to the first contact of the lowest rank that has it.
    QHash<QString, qsizetype> index;
    for (int rang = 0; rang <= 2; ++rang)
        for (qsizetype i = 0; i < kontakte.size(); ++i) {
            if (kontakte.at(i).indexRang() != rang) continue;
            for (const KontaktRufnummer &r : kontakte.at(i).rufnummern)
                if (const auto normalisiert = normalisiereRufnummer(r.nummer, QStringLiteral("49"));
                    normalisiert && !index.contains(*normalisiert))
                    index.insert(*normalisiert, i);
        }
    QCOMPARE(bestand->index, index);

    // Every name, company, type and label text is held once for the whole list.
    std::map<QString, QSet<const QChar *>> gehalten;
    for (const Kontakt &k : bestand->kontakte) {
        for (const std::optional<QString> &text : {k.vorname, k.nachname, k.firma, k.typ})
            if (text && !text->isEmpty()) gehalten[*text].insert(text->constData());
        for (const KontaktRufnummer &r : k.rufnummern)
            if (!r.label.isEmpty()) gehalten[r.label].insert(r.label.constData());
    }
    for (const auto &[text, orte] : gehalten)
        if (orte.size() != 1) QFAIL(qPrintable(QStringLiteral("\"%1\" held %2 times").arg(text).arg(orte.size())));
}

QTEST_GUILESS_MAIN(TestKontaktBestand)
#include "tst_kontakt_bestand.moc"
