// The sidebar in the real main window as assistive technology and a keyboard user meet it:
// the do-not-disturb switch is a switch with a real state that its action changes in the
// controller, the selected area row says it is selected, every control draws the keyboard's
// focus (and only the keyboard's), and the switch's status line is shown whole.

#include "shell_rig.h"
#include "keyring_home.h"

#include "ui/shell/shellstil.h"
#include "ui/shell/seitenleiste.h"

#include <QAccessible>
#include <QtTest>

using namespace shelltest;

namespace {

QAccessibleInterface *zugang(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

QImage bild(QWidget *widget)
{
    return widget->grab().toImage();
}

} // namespace

class TestSidebarZugang : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    // WHEN assistive technology toggles the switch THEN do-not-disturb changes in the
    // controller, and the switch reports the state it now has; the same again turns it off.
    void switchTogglesForReal()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        auto *schalter = s.view().seitenleiste()->findChild<NichtStoerenSchalter *>("nicht-stoeren");
        QVERIFY(schalter);
        QAccessibleInterface *a = zugang(schalter);
        QVERIFY(a && a->actionInterface());
        QCOMPARE(a->role(), QAccessible::CheckBox);
        QCOMPARE(a->text(QAccessible::Name), "Nicht stoeren");
        QVERIFY(a->state().checkable);
        QVERIFY(!a->state().checked);
        QCOMPARE(a->text(QAccessible::Value), "aus");
        QCOMPARE(a->actionInterface()->actionNames().first(), QAccessibleActionInterface::toggleAction());

        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(s.phone->nichtStoerenLokal());
        QVERIFY(s.phone->isNichtStoeren());
        QTRY_VERIFY(a->state().checked);
        QCOMPARE(a->text(QAccessible::Value), "ein");
        QCOMPARE(s.window->aktion(MenuAktion::nichtStoeren)->text(), "Nicht stoeren aus");

        // "Press" is a click as well.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!s.phone->nichtStoerenLokal());
        QTRY_VERIFY(!a->state().checked);

        // A change from elsewhere (the menu) is the state assistive technology reads.
        s.window->aktion(MenuAktion::nichtStoeren)->trigger();
        QVERIFY(a->state().checked);
    }

    // WHEN an area is chosen THEN exactly its row reports itself selected.
    void selectedRowReportsSelected()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        Seitenleiste &leiste = *s.view().seitenleiste();
        for (const Bereich gewaehlt : alleBereiche()) {
            s.view().setBereich(gewaehlt);
            for (const Bereich b : alleBereiche()) {
                QAccessibleInterface *a = zugang(leiste.findChild<BereichZeile *>("seitenleiste-" + rawValue(b)));
                QVERIFY(a);
                QVERIFY(a->state().selectable);
                QCOMPARE(bool(a->state().selected), b == gewaehlt);
                QCOMPARE(a->text(QAccessible::Name), titel(b));
            }
        }
        // A row's action chooses its area.
        zugang(leiste.findChild<BereichZeile *>("seitenleiste-telefonbuch"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(s.view().bereich(), Bereich::telefonbuch);
    }

    // WHEN a control of the sidebar gets the focus from the keyboard THEN it draws it; focus
    // from a click draws nothing.
    void controlsDrawKeyboardFocusOnly()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s.window->activateWindow();
        Seitenleiste &leiste = *s.view().seitenleiste();
        QList<QWidget *> controls;
        for (const Bereich b : alleBereiche())
            controls << leiste.findChild<BereichZeile *>("seitenleiste-" + rawValue(b));
        controls << leiste.findChild<NichtStoerenSchalter *>("nicht-stoeren")
                 << leiste.findChild<KontoKnopf *>("konto");
        for (QWidget *control : std::as_const(controls)) {
            QVERIFY(control);
            QVERIFY2(control->focusPolicy() & Qt::TabFocus, qPrintable(control->objectName()));
            control->clearFocus();
            const QImage ohne = bild(control);
            control->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(control->hasFocus());
            QVERIFY2(bild(control) == ohne, qPrintable(control->objectName()));
            control->clearFocus();
            control->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(control->hasFocus());
            QVERIFY2(bild(control) != ohne, qPrintable(control->objectName()));
            control->clearFocus();
        }
    }

    void statusLineShownWhole_data()
    {
        QTest::addColumn<bool>("an");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QSize>("fenster");
        for (const QSize fenster :
             {QSize(MainView::minBreite, MainView::minHoehe), QSize(1120, 780), QSize(1800, 1100)}) {
            const QString groesse = QStringLiteral(" %1x%2").arg(fenster.width()).arg(fenster.height());
            QTest::newRow(qPrintable("klingeln" + groesse)) << false << "Eingehende Anrufe klingeln" << fenster;
            QTest::newRow(qPrintable("Vermittlung" + groesse)) << true << "Anrufe gehen an die Vermittlung" << fenster;
            QTest::newRow(qPrintable("abgewiesen" + groesse)) << true << "Anrufe werden abgewiesen" << fenster;
            QTest::newRow(qPrintable("bis" + groesse)) << true << "bis 17:45" << fenster;
        }
    }

    // WHEN the switch shows any of its status lines THEN the whole line fits the place it is
    // drawn in (wrapped at word boundaries), and that place lies inside the switch, which
    // lies inside the visible sidebar.
    void statusLineShownWhole()
    {
        QFETCH(bool, an);
        QFETCH(QString, status);
        QFETCH(QSize, fenster);
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.window->resize(fenster);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        Seitenleiste &leiste = *s.view().seitenleiste();
        auto *schalter = leiste.findChild<NichtStoerenSchalter *>("nicht-stoeren");
        schalter->anzeigen(an, status);
        QTRY_COMPARE(schalter->height(), schalter->heightForWidth(schalter->width()));

        const QRectF platz = schalter->statusRechteck();
        QVERIFY2(
            QRectF(schalter->rect()).contains(platz),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(platz.x()).arg(platz.y()).arg(platz.width()).arg(platz.height())));
        const QFontMetricsF fm(shellstil::schrift(10));
        const QRectF noetig = fm.boundingRect(QRectF(0, 0, platz.width(), 1e6), Qt::TextWordWrap, status);
        QVERIFY(noetig.width() <= platz.width() + 0.5);
        QVERIFY(noetig.height() <= platz.height() + 0.5);
        // Each word stays whole on its line.
        for (const QString &wort : status.split(' ')) QVERIFY(fm.horizontalAdvance(wort) <= platz.width());
        const QRect imFenster(schalter->mapTo(&leiste, QPoint(0, 0)), schalter->size());
        QVERIFY(leiste.rect().contains(imFenster));
        auto *konto = leiste.findChild<KontoKnopf *>("konto");
        QVERIFY(imFenster.bottom() < konto->mapTo(&leiste, QPoint(0, 0)).y());
    }
};

QTEST_MAIN(TestSidebarZugang)
#include "tst_sidebar_zugang.moc"
