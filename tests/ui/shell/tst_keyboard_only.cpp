// The real main window used with the keyboard alone: sign in, open every area and the log
// sheet, dial, answer, hold, send DTMF and hang up without a single click. Tab walks through
// each of the sidebar's and the areas' controls in reading order, and every control the
// keyboard reaches draws that it has the focus.

#include "shell_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "ui/shell/seitenleiste.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

using namespace shelltest;

namespace {

QWidget *fokus()
{
    return QApplication::focusWidget();
}

// Sends a key to whatever has the focus, as the keyboard does (to the window without one).
void taste(ShellRig &s, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *ziel = fokus() ? fokus() : s.window.get();
    QTest::keyClick(ziel, Qt::Key(key), modifiers);
}

// Presses Tab until `passt` holds for the focus widget; at most `hoechstens` times.
template <typename Pred> bool tabBis(ShellRig &s, Pred passt, int hoechstens = 80)
{
    for (int i = 0; i < hoechstens; ++i) {
        if (fokus() && passt(fokus())) return true;
        taste(s, Qt::Key_Tab);
    }
    return fokus() && passt(fokus());
}

bool heisst(QWidget *w, const QString &name)
{
    return w->objectName() == name || w->accessibleName() == name;
}

// Whether the widget's surroundings look different with the keyboard's focus than without.
bool zeigtFokus(QWidget *w)
{
    QWidget *flaeche = w->window();
    const QRect bereich = QRect(w->mapTo(flaeche, QPoint(0, 0)), w->size()).adjusted(-4, -4, 4, 4);
    const QImage mit = flaeche->grab(bereich).toImage();
    w->clearFocus();
    const QImage ohne = flaeche->grab(bereich).toImage();
    w->setFocus(Qt::TabFocusReason);
    return mit != ohne;
}

} // namespace

class TestKeyboardOnly : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void everythingWithKeysAlone()
    {
        ShellRig s;
        s.rig.parts.client = [&s] { return s.fixture.service().client(s.rig.clock); };
        QVERIFY(s.startSignedOut());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s.window->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == s.window.get());
        MainView &view = s.view();
        QVERIFY(view.needsSignIn());

        // Sign in with e-mail and password: open the section, fill both fields, Return.
        QVERIFY(tabBis(s, [](QWidget *w) { return w->objectName() == "aufklapper"; }));
        taste(s, Qt::Key_Space);
        QVERIFY(tabBis(s, [](QWidget *w) { return w->objectName() == "email"; }));
        QTest::keyClicks(fokus(), AccountFixture::kAnnaEmail);
        QVERIFY(tabBis(s, [](QWidget *w) { return w->objectName() == "passwort"; }));
        QTest::keyClicks(fokus(), AccountFixture::kAnnaPassword);
        taste(s, Qt::Key_Return);
        QVERIFY(AccountFixture::waitUntil([&] { return s.phone->account().isSignedIn(); }));
        QVERIFY(AccountFixture::waitUntil([&] { return !s.rig.engine.addedAccounts().isEmpty(); }));
        s.rig.raise(regStateJson(0, true, 200, "OK", "sip:anna21@sip.zelvano.test"));
        QTRY_VERIFY(!view.needsSignIn());
        QVERIFY(AccountFixture::waitUntil([&] { return s.phone->anrufe().canPlaceCall(); }));

        // Every area by its shortcut, and the log sheet, which Return closes.
        const QList<std::pair<int, Bereich>> kurzwahl{{Qt::Key_2, Bereich::anrufe},
                                                      {Qt::Key_3, Bereich::telefonbuch},
                                                      {Qt::Key_4, Bereich::rufweiterleitung},
                                                      {Qt::Key_Comma, Bereich::einstellungen},
                                                      {Qt::Key_1, Bereich::telefon}};
        for (const auto &[key, bereich] : kurzwahl) {
            taste(s, key, Qt::ControlModifier);
            QCOMPARE(view.bereich(), bereich);
        }
        taste(s, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(view.showLog());
        QTRY_VERIFY(view.logSheet() && view.logSheet()->isVisible());
        QPointer<LogView> sheet = view.logSheet();
        // The sheet is its own window: its keys go to it.
        sheet->activateWindow();
        QTest::keyClick(fokus() && sheet->isAncestorOf(fokus()) ? fokus() : sheet.data(), Qt::Key_Return);
        QVERIFY(!view.showLog());
        QTRY_VERIFY(!sheet);
        // The window manager hands the activation back; the offscreen platform needs asking.
        s.window->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == s.window.get());

        // Dial on the phone screen: digits, then Return.
        QTRY_VERIFY(fokus());
        QTRY_VERIFY(view.areaPage()->isVisible());
        QTest::keyClicks(fokus(), "0301234");
        QCOMPARE(view.waehlfeld(), "0301234");
        taste(s, Qt::Key_Return);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_make"), 1);
        const qint32 id = s.phone->calls().first().id;
        s.rig.raise(stateJson(id, "CONFIRMED", false, 200, "OK", "<sip:0301234@sip.example.org>"));

        // Hold by Tab and Space; digits go out as DTMF; Ctrl+Escape hangs up.
        QVERIFY(tabBis(s, [](QWidget *w) { return heisst(w, "Halten"); }));
        taste(s, Qt::Key_Space);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_hold"), 1);
        QVERIFY(tabBis(s, [](QWidget *w) { return heisst(w, "Halten") || heisst(w, "Fortsetzen"); }));
        taste(s, Qt::Key_Space);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_unhold"), 1);
        s.window->setFocus(Qt::OtherFocusReason);
        taste(s, Qt::Key_5);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_send_dtmf"), 1);
        taste(s, Qt::Key_Escape, Qt::ControlModifier);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_hangup"), 1);
        s.rig.raise(stateJson(id, "DISCONNECTED", false, 200, "OK", "<sip:0301234@sip.example.org>"));

        // A ringing call is answered with Return.
        s.rig.raise(incomingJson(id + 1, QStringLiteral("<sip:0309999@sip.example.org>")));
        QTRY_VERIFY(s.phone->anrufe().ringingCall());
        taste(s, Qt::Key_Return);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_answer"), 1);
    }

    void tabOrderAndFocus_data()
    {
        QTest::addColumn<Bereich>("bereich");
        QTest::newRow("Anrufe") << Bereich::anrufe;
        QTest::newRow("Telefonbuch") << Bereich::telefonbuch;
        QTest::newRow("Rufweiterleitung") << Bereich::rufweiterleitung;
        QTest::newRow("Einstellungen") << Bereich::einstellungen;
    }

    // WHEN Tab walks from the sidebar through an area THEN the sidebar comes first, the
    // area's controls follow in reading order (down a column, never back up), and each
    // control reached draws its focus.
    void tabOrderAndFocus()
    {
        QFETCH(Bereich, bereich);
        ShellRig s;
        s.fixture.service().seedRows("contacts", QJsonArray{});
        QVERIFY(s.startSignedIn());
        s.phone->setAnrufliste({{QUuid::createUuid(), Anruflisteneintrag::Art::Eingehend, "0301234", QString("Bert"),
                                 s.rig.clock.now().addSecs(-60), 61}});
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s.window->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == s.window.get());
        s.view().setBereich(bereich);
        QWidget *seite = s.view().areaPage();
        // The new page shows once the event loop has run, as after any switch.
        QTRY_VERIFY(seite->isVisible());
        Seitenleiste *leiste = s.view().seitenleiste();
        leiste->findChild<BereichZeile *>("seitenleiste-telefon")->setFocus(Qt::TabFocusReason);

        QList<QWidget *> weg;
        for (int i = 0; i < 60; ++i) {
            QWidget *w = fokus();
            QVERIFY(w);
            if (weg.contains(w)) break;
            weg << w;
            if (leiste->isAncestorOf(w) || seite->isAncestorOf(w))
                QVERIFY2(zeigtFokus(w), qPrintable(w->metaObject()->className() + QStringLiteral(" ") +
                                                   w->objectName() + " " + w->accessibleName()));
            taste(s, Qt::Key_Tab);
        }
        // The sidebar's seven controls first, in their order, then the area.
        QStringList namen;
        for (QWidget *w : std::as_const(weg))
            namen << QString::fromLatin1(w->metaObject()->className()) + ":" + w->objectName();
        QVERIFY2(weg.size() > 7, qPrintable(namen.join(", ")));
        for (int i = 0; i < 7; ++i) QVERIFY2(leiste->isAncestorOf(weg.at(i)), qPrintable(weg.at(i)->objectName()));
        QList<QWidget *> imBereich;
        for (QWidget *w : std::as_const(weg))
            if (seite->isAncestorOf(w)) imBereich << w;
        QVERIFY(!imBereich.isEmpty());
        for (int i = 1; i < imBereich.size(); ++i) {
            const QRect a(imBereich.at(i - 1)->mapTo(seite, QPoint(0, 0)), imBereich.at(i - 1)->size());
            const QRect b(imBereich.at(i)->mapTo(seite, QPoint(0, 0)), imBereich.at(i)->size());
            const bool gleicheSpalte = a.left() < b.right() && b.left() < a.right();
            if (gleicheSpalte)
                QVERIFY2(b.top() >= a.top() - 2,
                         qPrintable(imBereich.at(i - 1)->objectName() + " -> " + imBereich.at(i)->objectName()));
            else
                QVERIFY2(b.left() >= a.left() || b.top() >= a.bottom(),
                         qPrintable(imBereich.at(i - 1)->objectName() + " -> " + imBereich.at(i)->objectName()));
        }
    }
};

QTEST_MAIN(TestKeyboardOnly)
#include "tst_keyboard_only.moc"
