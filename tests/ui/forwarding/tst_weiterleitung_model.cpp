// The forwarding screen's rules without a window: the effective presence and its end-time
// capsule, the tiles' click, the header, the reload button, the error line and the rows of
// the substitution card.

#include "ui/forwarding/forwarding_model.h"

#include <QTest>
#include <QTimeZone>

using namespace kavoro;

// QtTest keeps the values of its data columns by meta-type. Both enums are therefore declared to
// it, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(kavoro::PraesenzStatus)
Q_DECLARE_METATYPE(kavoro::KachelAktion)

namespace {

// The fixed "now" of all time rules here, given in UTC so that it names the same instant on each
// machine. In Berlin this is 14:00, as winter time is one hour ahead.
const QDateTime kJetzt(QDate(2026, 12, 16), QTime(13, 0), QTimeZone::utc());

// Data columns hold plain strings, so a null string stands for "no value". An empty but non-null
// string stays a value; the rows with an empty name or description depend on this difference.
std::optional<QString> opt(const QString &text)
{
    if (text.isNull()) return std::nullopt;
    return text;
}

// Builds a flow with the two conditions set separately: the aktiv flag and a publication time one
// day before kJetzt. Without publication the time stays unset.
Vertretung flow(const QString &id, const QString &name, bool aktiv, bool published,
                const std::optional<QString> &beschreibung = std::nullopt)
{
    Vertretung v;
    v.id = id;
    v.name = name;
    v.aktiv = aktiv;
    if (published) v.veroeffentlichtAm = kJetzt.addDays(-1);
    v.beschreibung = beschreibung;
    return v;
}

// One row as "title|subtitle|active|clickable|opacity".
QString zeile(const VertretungZeileAnsicht &z)
{
    // Turns a row into text, so a failed comparison shows all its fields at once. The arguments
    // are filled in together in one call, so a percent sign in a title would not be taken for a
    // placeholder. An opacity of 1.0 is written as "1", one half as "0.5".
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(z.titel, z.untertitel, z.aktiv ? "aktiv" : "-", z.anklickbar ? "klickbar" : "-",
             QString::number(z.deckkraft));
}

} // namespace

// These tests call free functions with plain values, so no phone, service or window is needed.
// Slots ending in _data supply the rows for the slot of the same name, which QtTest runs once per
// row.
class TestWeiterleitungModel : public QObject {
    Q_OBJECT

private slots:
    // The capsule shows local time, so the expected texts hold only in a known zone. It is set
    // before the first test, ahead of the first conversion to local time.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    // An end that has passed shows as available and never as a capsule; the screen draws
    // itself again when a coming end passes.
    void effektiverStatusUndKapsel_data()
    {
        QTest::addColumn<PraesenzStatus>("status");
        // Minutes relative to kJetzt; a negative number is an end that has already passed.
        QTest::addColumn<int>("bisInMinuten"); // 0: no end
        QTest::addColumn<PraesenzStatus>("effektiv");
        QTest::addColumn<QString>("kapsel");
        QTest::addColumn<bool>("neuzeichnen");

        QTest::newRow("available") << PraesenzStatus::verfuegbar << 0 << PraesenzStatus::verfuegbar << QString()
                                   << false;
        QTest::newRow("busy, open-ended")
            << PraesenzStatus::beschaeftigt << 0 << PraesenzStatus::beschaeftigt << QString() << false;
        // 13:00 UTC plus 90 minutes is 14:30 UTC, shown as 15:30 in Berlin.
        QTest::newRow("busy until later") << PraesenzStatus::beschaeftigt << 90 << PraesenzStatus::beschaeftigt
                                          << QString::fromUtf8("bis 16. Dez. 2026, 15:30") << true;
        // One minute past the end is enough: the status falls back to available, the capsule
        // disappears, and no further redraw is due because nothing lies ahead.
        QTest::newRow("busy, end passed")
            << PraesenzStatus::beschaeftigt << -1 << PraesenzStatus::verfuegbar << QString() << false;
        QTest::newRow("unreachable, no end")
            << PraesenzStatus::nichtErreichbar << 0 << PraesenzStatus::nichtErreichbar << QString() << false;
        // 24 hours later is 13:00 UTC on the next day, so the capsule has to show the new date and
        // 14:00.
        QTest::newRow("unreachable until tomorrow")
            << PraesenzStatus::nichtErreichbar << 24 * 60 << PraesenzStatus::nichtErreichbar
            << QString::fromUtf8("bis 17. Dez. 2026, 14:00") << true;
        // Available never gets a capsule, not even with an end ahead. The redraw is still due,
        // because it depends on the end time alone and not on the status.
        QTest::newRow("available with a future end")
            << PraesenzStatus::verfuegbar << 30 << PraesenzStatus::verfuegbar << QString() << true;
    }

    void effektiverStatusUndKapsel()
    {
        QFETCH(PraesenzStatus, status);
        QFETCH(int, bisInMinuten);
        QFETCH(PraesenzStatus, effektiv);
        QFETCH(QString, kapsel);
        QFETCH(bool, neuzeichnen);
        Praesenz p;
        p.status = status;
        // Zero leaves the end unset. The cast makes the multiplication by 60 run in 64 bits, the
        // type addSecs takes.
        if (bisInMinuten != 0) p.bis = kJetzt.addSecs(qint64(bisInMinuten) * 60);
        QCOMPARE(effektiverStatus(p, kJetzt), effektiv);
        // Both sides are optionals, so "no capsule" has to be a missing value; an empty text would
        // not be equal to it.
        QCOMPARE(endeKapselText(p, kJetzt), opt(kapsel));
        QCOMPARE(naechsteNeuzeichnung(p, kJetzt).has_value(), neuzeichnen);
        // The redraw is due at the end time itself. Reading p.bis is allowed here, because the
        // rows that expect a redraw all have a non-zero offset and so set it.
        if (neuzeichnen) QCOMPARE(*naechsteNeuzeichnung(p, kJetzt), *p.bis);
        // The end itself still counts: only a time before now has passed.
        if (p.bis) QCOMPARE(effektiverStatus(p, *p.bis), status);
    }

    // The last column holds only the beginning of the explanation; the end, which busy and
    // unreachable share, is checked in the test itself.
    void statusTexte_data()
    {
        QTest::addColumn<PraesenzStatus>("status");
        QTest::addColumn<QString>("titel");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("erklaerungBeginn");

        // clang-format off
        QTest::newRow("available") << PraesenzStatus::verfuegbar << "Verfuegbar" << "checkmark.circle.fill"
                                   << "Anrufe klingeln wie gewohnt.";
        QTest::newRow("busy") << PraesenzStatus::beschaeftigt << "Beschaeftigt" << "minus.circle.fill"
                              << QString::fromUtf8("Anrufe laufen sofort in das Ziel „bei besetzt“ (Rueckfall");
        QTest::newRow("unreachable") << PraesenzStatus::nichtErreichbar << "Nicht erreichbar" << "moon.fill"
                                     << QString::fromUtf8("Anrufe laufen sofort in das Ziel „bei Nichtmelden“");
        // clang-format on
    }

    void statusTexte()
    {
        QFETCH(PraesenzStatus, status);
        QFETCH(QString, titel);
        QFETCH(QString, symbol);
        QFETCH(QString, erklaerungBeginn);
        QCOMPARE(statusTitel(status), titel);
        QCOMPARE(statusSymbol(status), symbol);
        // The explanation is compared by its beginning, and the full text is printed on failure,
        // since QVERIFY2 would otherwise not show what was returned.
        QVERIFY2(statusErklaerung(status).startsWith(erklaerungBeginn), qPrintable(statusErklaerung(status)));
        // Available is left out because calls ring normally there, so the sentence about rejected
        // calls belongs only to the other two.
        if (status != PraesenzStatus::verfuegbar)
            QVERIFY(statusErklaerung(status).endsWith(
                QString::fromUtf8("Erreicht doch ein Anruf dieses Softphone, wird er mit „besetzt“ abgewiesen.")));
    }

    void kachelKlick_data()
    {
        QTest::addColumn<PraesenzStatus>("kachel");
        QTest::addColumn<bool>("nichtStoeren");
        QTest::addColumn<KachelAktion>("aktion");

        // The only case that leads to nichtStoerenAus. With the switch off, the same tile sets the
        // presence, and the other two tiles set it even while the switch is on.
        QTest::newRow("available, local switch on")
            << PraesenzStatus::verfuegbar << true << KachelAktion::nichtStoerenAus;
        QTest::newRow("available, local switch off")
            << PraesenzStatus::verfuegbar << false << KachelAktion::praesenzSetzen;
        QTest::newRow("busy, local switch on") << PraesenzStatus::beschaeftigt << true << KachelAktion::praesenzSetzen;
        QTest::newRow("unreachable, local switch on")
            << PraesenzStatus::nichtErreichbar << true << KachelAktion::praesenzSetzen;
    }

    void kachelKlick()
    {
        QFETCH(PraesenzStatus, kachel);
        QFETCH(bool, nichtStoeren);
        QFETCH(KachelAktion, aktion);
        // Only the decision is tested here, as a function of the tile and the local switch.
        // Carrying it out is covered by the test of the screen.
        QCOMPARE(kachelAktion(kachel, nichtStoeren), aktion);
    }

    void untertitel_data()
    {
        QTest::addColumn<QString>("nebenstelle");
        QTest::addColumn<QString>("anzeigename");
        QTest::addColumn<QString>("untertitel");

        // Without an extension the general text appears and no number or name is needed.
        QTest::newRow("no extension") << QString() << QString() << "Eingehende Anrufe umleiten";
        // clang-format off
        QTest::newRow("with name") << "21" << "Empfang" << "Nebenstelle Empfang";
        QTest::newRow("without name") << "21" << QString() << "Nebenstelle 21";
        // The literal arrives as an empty but non-null string, so opt passes on a value that is
        // empty. The function has to treat it like a missing name and fall back to the number 21.
        QTest::newRow("empty name counts as none") << "21" << "" << "Nebenstelle 21";
        // clang-format on
    }

    void untertitel()
    {
        QFETCH(QString, nebenstelle);
        QFETCH(QString, anzeigename);
        QFETCH(QString, untertitel);
        // Both columns go through opt, so a null string in a row reaches the function as a missing
        // value.
        QCOMPARE(weiterleitungUntertitel(opt(nebenstelle), opt(anzeigename)), untertitel);
    }

    // The presence manager's loading does not block the reload; the substitution error wins.
    void neuLadenUndFehler_data()
    {
        // In the rows, aktiv is true exactly when there is an extension and the substitutions are
        // not loading, while dreht is true as soon as one of the two loads. Errors have no
        // influence on either.
        QTest::addColumn<bool>("nebenstelle");
        QTest::addColumn<bool>("vertretungLaedt");
        QTest::addColumn<bool>("praesenzLaedt");
        QTest::addColumn<QString>("vertretungFehler");
        QTest::addColumn<QString>("praesenzFehler");
        QTest::addColumn<bool>("aktiv");
        QTest::addColumn<bool>("dreht");
        QTest::addColumn<QString>("fehler");

        QTest::newRow("no extension") << false << false << false << QString() << QString() << false << false
                                      << QString();
        QTest::newRow("idle") << true << false << false << QString() << QString() << true << false << QString();
        QTest::newRow("substitutions load")
            << true << true << false << QString() << QString() << false << true << QString();
        // The one row in which the button spins and can still be pressed.
        QTest::newRow("presence loads") << true << false << true << QString() << QString() << true << true << QString();
        QTest::newRow("both load") << true << true << true << QString() << QString() << false << true << QString();
        QTest::newRow("presence error") << true << false << false << QString() << "Praesenz kaputt" << true << false
                                        << "Praesenz kaputt";
        QTest::newRow("substitution error")
            << true << false << false << "Vertretung kaputt" << QString() << true << false << "Vertretung kaputt";
        // clang-format off
        QTest::newRow("both errors") << true << false << false << "Vertretung kaputt" << "Praesenz kaputt" << true
                                     << false << "Vertretung kaputt";
        // clang-format on
    }

    void neuLadenUndFehler()
    {
        QFETCH(bool, nebenstelle);
        QFETCH(bool, vertretungLaedt);
        QFETCH(bool, praesenzLaedt);
        QFETCH(QString, vertretungFehler);
        QFETCH(QString, praesenzFehler);
        QFETCH(bool, aktiv);
        QFETCH(bool, dreht);
        QFETCH(QString, fehler);
        // The fields are filled by position. The two loading flags and the two errors have the
        // same types among themselves, so a changed order in the struct would still compile and
        // mix them up.
        const WeiterleitungStand stand{nebenstelle, vertretungLaedt, praesenzLaedt, opt(vertretungFehler),
                                       opt(praesenzFehler)};
        QCOMPARE(neuLadenAktiv(stand), aktiv);
        QCOMPARE(neuLadenDreht(stand), dreht);
        QCOMPARE(fehlerZeile(stand), opt(fehler));
    }

    // The active mark follows the manager's confirmed id only; unpublished flows are dimmed
    // and cannot be chosen; nothing can be clicked while a switch runs.
    void vertretungZeilen_data()
    {
        // The expected rows are written in the format of zeile(). All cases use the same five
        // flows, set up in the test below; only the confirmed id and the switching flag vary.
        QTest::addColumn<QString>("aktiveId");
        QTest::addColumn<bool>("schaltet");
        QTest::addColumn<QStringList>("zeilen");

        // The expected list when nothing is active. "Abend" lacks a publication time and "Pause"
        // has one but is not aktiv; both count as unpublished, so both conditions are needed.
        // "Cafe" has no description and shows "Veroeffentlicht", while the empty description of
        // "Leer" is kept and gives a blank subtitle.
        const QStringList keineAktiv{"Keine Vertretung|Anrufe klingeln hier|aktiv|-|1",
                                     "Abend|Nicht veroeffentlicht|-|-|0.5",
                                     "Buero|Text Buero|-|klickbar|1",
                                     "Cafe|Veroeffentlicht|-|klickbar|1",
                                     "Leer||-|klickbar|1",
                                     "Pause|Nicht veroeffentlicht|-|-|0.5"};
        QTest::newRow("none active") << QString() << false << keineAktiv;
        // An id that matches no flow gives the same rows as no id at all, so one entry is still
        // marked: "Keine Vertretung".
        QTest::newRow("active id not in the list") << "f-weg" << false << keineAktiv;
        // The mark moves to "Buero". An active row cannot be clicked, and in return "Keine
        // Vertretung" becomes clickable.
        QTest::newRow("published flow active") << "f-b" << false
                                               << QStringList{"Keine Vertretung|Anrufe klingeln hier|-|klickbar|1",
                                                              "Abend|Nicht veroeffentlicht|-|-|0.5",
                                                              "Buero|Text Buero|aktiv|-|1",
                                                              "Cafe|Veroeffentlicht|-|klickbar|1",
                                                              "Leer||-|klickbar|1",
                                                              "Pause|Nicht veroeffentlicht|-|-|0.5"};
        // The mark stays on the confirmed "Cafe" and every row loses its click. The opacity does
        // not change: only unpublished flows are at 0.5, so a running switch does not dim the
        // others.
        QTest::newRow("switching") << "f-c" << true
                                   << QStringList{"Keine Vertretung|Anrufe klingeln hier|-|-|1",
                                                  "Abend|Nicht veroeffentlicht|-|-|0.5",
                                                  "Buero|Text Buero|-|-|1",
                                                  "Cafe|Veroeffentlicht|aktiv|-|1",
                                                  "Leer||-|-|1",
                                                  "Pause|Nicht veroeffentlicht|-|-|0.5"};
        // A flow can be active without being published. It then carries the mark and keeps its
        // reduced opacity, and "Keine Vertretung" can be clicked to remove it.
        QTest::newRow("unpublished flow active") << "f-a" << false
                                                 << QStringList{"Keine Vertretung|Anrufe klingeln hier|-|klickbar|1",
                                                                "Abend|Nicht veroeffentlicht|aktiv|-|0.5",
                                                                "Buero|Text Buero|-|klickbar|1",
                                                                "Cafe|Veroeffentlicht|-|klickbar|1",
                                                                "Leer||-|klickbar|1",
                                                                "Pause|Nicht veroeffentlicht|-|-|0.5"};
    }

    void vertretungZeilen()
    {
        QFETCH(QString, aktiveId);
        QFETCH(bool, schaltet);
        QFETCH(QStringList, zeilen);
        VertretungStand stand;
        // The arguments after the name are the aktiv flag and the publication. "Abend" and "Pause"
        // fail one of them each, the three in between meet both.
        stand.vertretungen = {flow("f-a", "Abend", true, false),
                              flow("f-b", "Buero", true, true, QStringLiteral("Text Buero")),
                              flow("f-c", "Cafe", true, true), flow("f-e", "Leer", true, true, QString("")),
                              flow("f-p", "Pause", false, true)};
        stand.aktiveVertretungId = opt(aktiveId);
        stand.schaltet = schaltet;
        QStringList ist;
        // The namespace has to be written out, because inside the class the plain name finds the
        // test slot and not the free function.
        const QList<VertretungZeileAnsicht> ansicht = kavoro::vertretungZeilen(stand);
        for (const auto &z : ansicht) ist << zeile(z);
        QCOMPARE(ist, zeilen);
        // The text form leaves out the id, so it is checked separately here. Row 0 is the entry
        // for no substitution, the flows follow from row 1, and the second flow "f-b" is therefore
        // at index 2.
        QVERIFY(ansicht.first().keineVertretung());
        QCOMPARE(ansicht.at(2).id, "f-b");
    }

    void leereListe_data()
    {
        // Only the loading flag decides between the two hints: while loading there is a title
        // without text, afterwards a title with instructions.
        QTest::addColumn<bool>("laedt");
        QTest::addColumn<QString>("titel");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("loading") << true << "Wird geladen ..." << "";
        QTest::newRow("loaded, nothing set up")
            << false << "Keine Vertretung eingerichtet"
            << "Im Zelvano-Dashboard kannst du unter Voice Agent einen Ablauf als Vertretung veroeffentlichen.";
        // clang-format on
    }

    void leereListe()
    {
        QFETCH(bool, laedt);
        QFETCH(QString, titel);
        QFETCH(QString, text);
        VertretungStand stand;
        stand.laedt = laedt;
        // An active id is set on purpose. Even so, an empty list of flows must give no rows at
        // all, not even "Keine Vertretung", so that the hint can take their place.
        stand.aktiveVertretungId = QStringLiteral("f-b");
        QVERIFY(kavoro::vertretungZeilen(stand).isEmpty());
        QCOMPARE(vertretungLeerhinweis(laedt).titel, titel);
        QCOMPARE(vertretungLeerhinweis(laedt).text, text);
    }
};

// Creates an application object without a GUI, which is enough because no widget is built here;
// the test also runs without a display.
QTEST_GUILESS_MAIN(TestWeiterleitungModel)
#include "tst_weiterleitung_model.moc"
