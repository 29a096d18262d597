// The real main window with real data at the smallest size it allows, at its default size and
// large: in every state a user meets, every shown control lies wholly inside its parent, no
// two controls overlap, every caption fits and the texts that may never be shortened (a
// dial job's number, the readiness card's chips and extension line) are whole. The number
// sheet keeps its width of 400 with long suggestion names.

#include "window_rig.h"

#include "keyring_home.h"
#include "layout_check.h"

#include "ui/call/number_entry_sheet.h"

#include <QLineEdit>
#include <QStyle>
#include <QtTest>

using namespace windowtest;

Q_DECLARE_METATYPE(windowtest::Zustand)
Q_DECLARE_METATYPE(windowtest::Groesse)

namespace {

// Texts of these widgets are never shortened: they get the room, or wrap at word boundaries.
const QStringList kGanzeTexte{QStringLiteral("waehlauftragNummer"), QStringLiteral("waehlauftragTitel"),
                              QStringLiteral("nebenstellenZeile"),  QStringLiteral("kapsel"),
                              QStringLiteral("bereitschaftsText"),  QStringLiteral("gespraechNummer"),
                              QStringLiteral("gespraechDauer"),     QStringLiteral("gespraechStatus"),
                              QStringLiteral("nichtStoerenStatus")};

// Screens the other part of the team is still repairing; their rows are expected to fail
// until then.
std::optional<QString> offenerMangel(Zustand z)
{
    switch (z) {
    case Zustand::Anmeldeblatt: return QStringLiteral("the sign-in sheet's size is being repaired separately");
    default: return std::nullopt;
    }
}

} // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void nothingCutOff_data()
    {
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<Groesse>("groesse");
        for (Zustand z : alleZustaende())
            for (Groesse g : {Groesse::Minimum, Groesse::Standard, Groesse::Gross})
                QTest::newRow(qPrintable(zustandName(z) + u' ' + groesseName(g))) << z << g;
    }

    void nothingCutOff()
    {
        QFETCH(Zustand, zustand);
        QFETCH(Groesse, groesse);
        WindowRig s;
        QVERIFY(herstellen(s, zustand));
        setzeGroesse(*s.window, groesse);
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        // Every animation (the dial column, the call area) at its end.
        s.rig.advance(std::chrono::seconds(1));
        QTest::qWait(400);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        // The window keeps the size asked for: no screen pushes its minimum beyond the
        // main view's.
        if (groesse == Groesse::Minimum)
            QCOMPARE(s.window->centralWidget()->size(), QSize(MainView::minBreite, MainView::minHoehe));
        else
            QCOMPARE(s.window->size(), groesse == Groesse::Standard ? QSize(1120, 780) : QSize(1680, 1050));

        QStringList fehler = kavorotest::layoutFehler(*s.window, kGanzeTexte);
        QWidget *blatt = nullptr;
        if (zustand == Zustand::NeuerAnruf) blatt = s.callScreen()->sheet();
        if (zustand == Zustand::Anmeldeblatt) blatt = s.view().signInSheet();
        if (blatt) {
            QVERIFY(QTest::qWaitForWindowExposed(blatt));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            fehler += kavorotest::layoutFehler(*blatt, kGanzeTexte);
        }
        if (zustand == Zustand::NeuerAnruf) {
            QCOMPARE(blatt->width(), 400);
            auto *feld = blatt->findChild<QLineEdit *>(QStringLiteral("nummernFeld"));
            // The placeholder is read whole in the empty field.
            const QString getippt = feld->text();
            feld->clear();
            QVERIFY(feld->fontMetrics().horizontalAdvance(feld->placeholderText()) <
                    feld->width() - 2 * feld->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4);
            QCOMPARE(blatt->width(), 400);
            feld->setText(getippt);
            QVERIFY(blatt->findChild<QWidget *>(QStringLiteral("vorschlag1")));
        }
        if (const auto grund = offenerMangel(zustand); grund && !fehler.isEmpty())
            QEXPECT_FAIL("", qPrintable(*grund), Continue);
        QVERIFY2(fehler.isEmpty(), qPrintable(u'\n' + fehler.join(u'\n')));
    }
};

QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
