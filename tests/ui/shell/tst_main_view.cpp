// The main window over the real controller: which face it shows, how it carries out menu
// requests, what a ringing call does to the selected area, the menus' titles and enabled
// states, the sidebar's controls and the log sheet.

#include "shell_rig.h"
#include "../screen_service_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "features/kontaktbuch.h"
#include "ui/components/waehltastatur.h"
#include "ui/phonebook/phone_book_screen.h"
#include "ui/shell/seitenleiste.h"
#include "ui/shell/tray.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QAccessible>
#include <QRegularExpression>
#include <QtTest>

using namespace shelltest;

namespace {

const QString kBert = QStringLiteral("<sip:0301234@sip.example.org>");

QStringList zeilen(const QListView &liste)
{
    QStringList out;
    for (int i = 0; i < liste.model()->rowCount(); ++i) out << liste.model()->index(i, 0).data().toString();
    return out;
}

void klick(Seitenleiste &leiste, Bereich bereich)
{
    auto *zeile = leiste.findChild<BereichZeile *>(QStringLiteral("seitenleiste-") + rawValue(bereich));
    QVERIFY(zeile);
    QTest::mouseClick(zeile, Qt::LeftButton);
}

// Counts the events of one type each object gets while installed on the application.
class EreignisZaehler : public QObject {
public:
    explicit EreignisZaehler(QEvent::Type typ) : typ_(typ) {}
    QHash<QObject *, int> anzahl;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == typ_) ++anzahl[o];
        return false;
    }

private:
    QEvent::Type typ_;
};

} // namespace

class MainViewTest : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void windowAndFaces()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut());
        QCOMPARE(s.window->objectName(), "main");
        QCOMPARE(s.window->windowTitle(), "Zelvano Softphone");
        QCOMPARE(s.window->size(), QSize(1120, 780));
        QVERIFY(s.view().needsSignIn());
        QVERIFY(s.view().lockPage());
        QVERIFY(!s.view().lockPage()->isHidden());
        QVERIFY(!s.view().seitenleiste()->isVisibleTo(s.window.get()));

        // A request for an area still selects it; it shows once sign-in is not needed.
        s.menu.request(MenuRequests::Anfrage::zuBereich(Bereich::telefonbuch));
        QCOMPARE(s.view().bereich(), Bereich::telefonbuch);
        QCOMPARE(s.menu.anfrage(), std::nullopt);
    }

    // WHEN the window starts signed out THEN its first frame holds only the sign-in screen; the
    // working face is built behind it afterwards, laid out for the window, and stays hidden
    // until a sign-in.
    void workingFaceBuiltBehindTheSignInScreen()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut());
        QCOMPARE(s.view().areaPage(), nullptr);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTRY_VERIFY(s.view().areaPage());
        QCOMPARE(s.view().areaPage()->property("bereich").toString(), "telefon");
        QVERIFY(s.view().needsSignIn());
        QVERIFY(s.view().lockPage()->isVisible());
        QVERIFY(!s.view().areaPage()->isVisible());
        // Laid out in a turn after it was built: its fixed width comes first, before the
        // layout gives it the height.
        QTRY_COMPARE(s.view().seitenleiste()->size(), QSize(232, s.view().height()));
        QCOMPARE(s.view().areaPage()->width(), s.view().width() - 232 - 1);
    }

    // WHEN the sign-in completes before the working face was built (here: the window never
    // painted) THEN the face is built as it is shown.
    void signInBeforeTheWorkingFaceWasBuilt()
    {
        ShellRig s;
        s.rig.parts.client = [&s] { return s.fixture.service().client(s.rig.clock); };
        QVERIFY(s.startSignedOut());
        QCOMPARE(s.view().areaPage(), nullptr);
        s.phone->account().signIn(AccountFixture::kAnnaEmail, AccountFixture::kAnnaPassword);
        QVERIFY(AccountFixture::waitUntil([&s] { return !s.view().needsSignIn(); }));
        QVERIFY(s.view().areaPage());
        QCOMPARE(s.view().areaPage()->property("bereich").toString(), "telefon");
        QVERIFY(s.view().areaPage()->isVisibleTo(s.window.get()));
        QVERIFY(!s.view().lockPage());
    }

    // WHEN the sign-in completes while the window shows THEN the working face comes in the
    // turn after the one that ended the sign-in (which also stores the device's settings and
    // registers), so that its layout and paint are a turn of their own; the sign-in screen
    // shows until then, and afterwards only the working face is left.
    void workingFaceComesInTheTurnAfterTheSignIn()
    {
        ShellRig s;
        s.rig.parts.client = [&s] { return s.fixture.service().client(s.rig.clock); };
        QVERIFY(s.startSignedOut());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTRY_VERIFY(s.view().areaPage());
        QVERIFY(s.view().lockPage()->isVisible());

        struct Gesehen {
            bool angemeldet = false;
            bool sperreSichtbar = false;
            bool arbeitsflaecheSichtbar = false;
        } gesehen;
        // Connected after the view's own handlers, so that it sees what they left.
        const auto pruefen = [&s, &gesehen] {
            if (gesehen.angemeldet || s.view().needsSignIn()) return;
            gesehen.angemeldet = true;
            gesehen.sperreSichtbar = s.view().lockPage() && s.view().lockPage()->isVisible();
            gesehen.arbeitsflaecheSichtbar = s.view().areaPage()->isVisible();
        };
        ZelvanoAccount &account = s.phone->account();
        connect(&account, &ZelvanoAccount::sessionChanged, this, pruefen);
        connect(&account, &ZelvanoAccount::phaseChanged, this, pruefen);
        connect(s.phone, &Softphone::settingsChanged, this, pruefen);

        account.signIn(AccountFixture::kAnnaEmail, AccountFixture::kAnnaPassword);
        QVERIFY(AccountFixture::waitUntil([&gesehen] { return gesehen.angemeldet; }));
        QVERIFY(gesehen.sperreSichtbar);
        QVERIFY(!gesehen.arbeitsflaecheSichtbar);
        QTRY_VERIFY(s.view().areaPage()->isVisible());
        QVERIFY(!s.view().lockPage());
        QCOMPARE(s.view().areaPage()->property("bereich").toString(), "telefon");
    }

    // WHEN the window is built with its first page left for later THEN neither page exists
    // until it is asked for, and then the one the face needs is built and placed; a sign-in in
    // between changes only which one.
    void firstPageLeftForLater_data()
    {
        QTest::addColumn<bool>("angemeldet");
        QTest::newRow("signed in: the phone page") << true;
        QTest::newRow("signed out: the sign-in screen") << false;
    }

    void firstPageLeftForLater()
    {
        QFETCH(bool, angemeldet);
        ShellRig s;
        if (angemeldet) {
            QVERIFY(s.signInAndRegister());
        } else {
            s.phone = &s.rig.start(false, false);
        }
        s.window = std::make_unique<MainWindow>(*s.phone, s.menu, nullptr, MainView::Aufbau::seiteSpaeter);
        QCOMPARE(s.view().areaPage(), nullptr);
        QCOMPARE(s.view().lockPage(), nullptr);
        QCOMPARE(s.view().needsSignIn(), !angemeldet);
        s.view().seiteAufbauen();
        if (angemeldet) {
            QVERIFY(s.view().areaPage());
            QCOMPARE(s.view().areaPage()->property("bereich").toString(), "telefon");
            QVERIFY(s.view().areaPage()->isVisibleTo(s.window.get()));
            QCOMPARE(s.view().lockPage(), nullptr);
        } else {
            QVERIFY(s.view().lockPage());
            QVERIFY(s.view().lockPage()->isVisibleTo(s.window.get()));
            QCOMPARE(s.view().areaPage(), nullptr);
        }
        // The pieces to paint ahead are those of the face shown.
        const QList<QPointer<QWidget>> teile = s.view().vorabZuZeichnen();
        QVERIFY(!teile.isEmpty());
        for (const QPointer<QWidget> &teil : teile) {
            QVERIFY(teil);
            QVERIFY(teil->isVisibleTo(s.window.get()));
        }
    }

    void workingLayoutWhenSignedIn()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        QVERIFY(!s.view().needsSignIn());
        QVERIFY(!s.view().lockPage());
        QVERIFY(s.view().seitenleiste()->isVisibleTo(s.window.get()));
        QCOMPARE(s.view().seitenleiste()->width(), 232);
        QCOMPARE(s.view().areaPage()->property("bereich").toString(), "telefon");
        QCOMPARE(MainView::of(s.view().areaPage()), &s.view());
    }

    // WHEN the window is shown THEN the repaint each of its widgets asks for as it is shown has
    // been taken in when show() returns, so that it joins the window's first paint. Taken in
    // later, after the display's first expose (on X11 it often comes first), it painted the
    // whole window a second time while the display was still taking the first frame. The
    // offscreen platform exposes later, so the test watches the requests themselves.
    void shownWindowTakesItsRepaintsAtOnce()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        QCoreApplication::processEvents();
        EreignisZaehler spaeter(QEvent::UpdateLater);
        EreignisZaehler gemalt(QEvent::Paint);
        s.window->show();
        qApp->installEventFilter(&spaeter);
        qApp->installEventFilter(&gemalt);
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTest::qWait(200);
        qApp->removeEventFilter(&spaeter);
        qApp->removeEventFilter(&gemalt);
        QCOMPARE(spaeter.anzahl.value(s.view().areaPage()), 0);
        const auto tasten = s.window->findChildren<WaehltastaturTaste *>();
        QVERIFY(!tasten.isEmpty());
        for (WaehltastaturTaste *taste : tasten) {
            QCOMPARE(spaeter.anzahl.value(taste), 0);
            QCOMPARE(gemalt.anzahl.value(taste), 1);
        }
    }

    // WHEN the window is built and every area is shown THEN no layout asks for an impossible
    // size (Qt warns and ignores it, and the widget keeps a size nobody chose).
    void noImpossibleSizes()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Negative sizes")));
        {
            // Signed out, the phone page is built behind the sign-in screen without a caller-ID choice.
            ShellRig s;
            QVERIFY(s.startSignedOut(true));
            s.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        }
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        for (const Bereich b : alleBereiche()) {
            s.view().setBereich(b);
            QCoreApplication::processEvents();
        }
        s.view().setBereich(Bereich::telefon);
        QCoreApplication::processEvents();
    }

    // WHEN a call rings THEN the phone area is selected, and every later change of the calls
    // while it rings selects it again, even after the user chose another area.
    // WHEN the contacts have come in while another area shows THEN the phone book is painted
    // ahead out of sight: a screen outside the window, never shown and without a window of
    // its own, gone once painted; the area's page stays the one page. WHEN the phone book
    // itself shows THEN there is no second screen at all.
    void phoneBookPaintedAheadOutOfSight_data()
    {
        QTest::addColumn<Bereich>("bereich");
        QTest::addColumn<bool>("vorab");
        QTest::newRow("phone area") << Bereich::telefon << true;
        QTest::newRow("call list") << Bereich::anrufe << true;
        QTest::newRow("phone book shown") << Bereich::telefonbuch << false;
    }

    void phoneBookPaintedAheadOutOfSight()
    {
        QFETCH(Bereich, bereich);
        QFETCH(bool, vorab);
        ShellRig s;
        s.fixture.service().seedRows(
            "contacts", QJsonArray{screentest::kontaktZeile("k-mei", "Hans", "Meier", QJsonValue::Null,
                                                            {screentest::nummer("030 1234567", "", true)}),
                                   screentest::kontaktZeile("k-ott", "Olga", "Ott", "Ott & Partner",
                                                            {screentest::nummer("030 7654321", "", true)})});
        QVERIFY(s.startSignedIn());
        s.view().setBereich(bereich);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));

        const auto andere = [&s] {
            QList<QPointer<PhoneBookScreen>> gefunden;
            for (QWidget *w : QApplication::allWidgets())
                if (auto *seite = qobject_cast<PhoneBookScreen *>(w); seite && seite != s.view().areaPage())
                    gefunden << seite;
            return gefunden;
        };
        bool gesehen = false;
        const auto pruefe = [&] {
            for (const QPointer<PhoneBookScreen> &seite : andere()) {
                gesehen = true;
                QVERIFY(!seite->isVisible());
                QVERIFY(!seite->parentWidget());
                QVERIFY(!seite->testAttribute(Qt::WA_WState_Created));
            }
        };
        // Every turn while the contacts come in, and a while after.
        QElapsedTimer seit;
        QElapsedTimer insgesamt;
        insgesamt.start();
        while (s.phone->kontakte().kontakte().size() < 2 || !seit.isValid() || seit.elapsed() < 500) {
            if (!seit.isValid() && s.phone->kontakte().kontakte().size() == 2) seit.start();
            pruefe();
            if (QTest::currentTestFailed()) return;
            QVERIFY2(insgesamt.elapsed() < 20000, "the contacts did not come in");
            QTest::qWait(1);
        }
        QCOMPARE(gesehen, vorab);
        QVERIFY(andere().isEmpty());
        QVERIFY(s.view().areaPage());
        QCOMPARE(s.view().areaPage()->property("bereich").toString(), rawValue(bereich));
        QVERIFY(s.view().areaPage()->isVisible());
    }

    void ringingCallBringsThePhoneAreaBack()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut(true));
        const qint32 first = s.rig.connectedOutgoing();
        QVERIFY(first >= 0);
        s.view().setBereich(Bereich::anrufe);

        // A connected call alone leaves the choice alone.
        s.rig.raise(mediaJson(first, false, true));
        QCOMPARE(s.view().bereich(), Bereich::anrufe);

        // A second call rings (call waiting).
        s.rig.raise(incomingJson(first + 1, kBert));
        QVERIFY(s.phone->anrufe().ringingCall());
        QCOMPARE(s.view().bereich(), Bereich::telefon);

        klick(*s.view().seitenleiste(), Bereich::telefonbuch);
        QCOMPARE(s.view().bereich(), Bereich::telefonbuch);
        // The other side takes the first call off hold: a change of the calls while one rings.
        s.rig.raise(mediaJson(first, false, false));
        QCOMPARE(s.view().bereich(), Bereich::telefon);

        // Once the ringing call has ended, a change leaves the user's choice alone.
        s.rig.raise(stateJson(first + 1, "DISCONNECTED", true, 487, "Request Terminated", kBert));
        QVERIFY(!s.phone->anrufe().ringingCall());
        klick(*s.view().seitenleiste(), Bereich::anrufe);
        s.rig.raise(mediaJson(first, false, true));
        QCOMPARE(s.view().bereich(), Bereich::anrufe);
    }

    // WHEN the full-window sign-in is shown THEN a login request opens no sheet, and the
    // request is still used up; in the working layout it opens the sheet.
    void loginRequest()
    {
        {
            ShellRig s;
            QVERIFY(s.startSignedOut());
            s.menu.request(MenuRequests::Anfrage::login());
            QVERIFY(!s.view().showLogin());
            QVERIFY(!s.view().signInSheet());
            QCOMPARE(s.menu.anfrage(), std::nullopt);
        }
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.window->aktion(MenuAktion::anmelden)->trigger();
        QVERIFY(s.view().showLogin());
        QVERIFY(s.view().signInSheet());
        QTRY_VERIFY(s.view().signInSheet()->isVisible());
        QCOMPARE(s.menu.anfrage(), std::nullopt);
        s.view().signInSheet()->reject();
        QVERIFY(!s.view().showLogin());
    }

    // WHEN the sign-in sheet is opened from the menu THEN it comes up at its ideal size, and
    // with the e-mail form opened the password field and "Anmelden" show without scrolling.
    void signInSheetOpensAtItsIdealSize()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s.window->aktion(MenuAktion::anmelden)->trigger();
        QTRY_VERIFY(s.view().signInSheet() && s.view().signInSheet()->isVisible());
        SignInSheet *sheet = s.view().signInSheet();
        QCOMPARE(sheet->size(), SignInSheet::idealeGroesse);
        QCOMPARE(sheet->size(), QSize(480, 560));

        auto *aufklapper = sheet->findChild<QAbstractButton *>("aufklapper");
        QVERIFY(aufklapper);
        // Opened as the screen opens it when a password sign-in is under way.
        aufklapper->setChecked(true);
        auto *passwort = sheet->findChild<QWidget *>("passwort");
        auto *anmelden = sheet->findChild<QWidget *>("anmeldenKnopf");
        QTRY_VERIFY(passwort->isVisible() && anmelden->isVisible());
        const auto ganzSichtbar = [&](QWidget *w) {
            return w->visibleRegion().boundingRect() == w->rect() &&
                   QRect(QPoint(0, 0), sheet->size()).contains(QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()));
        };
        QTRY_VERIFY(ganzSichtbar(passwort));
        QVERIFY(ganzSichtbar(anmelden));
        sheet->reject();
    }

    // WHEN the same request is made twice THEN it is carried out twice.
    void sameRequestTwice()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        QAction *anrufe = s.window->aktion(MenuAktion::anrufe);

        anrufe->trigger();
        QCOMPARE(s.view().bereich(), Bereich::anrufe);
        QCOMPARE(s.menu.anfrage(), std::nullopt);
        klick(*s.view().seitenleiste(), Bereich::telefon);
        anrufe->trigger();
        QCOMPARE(s.view().bereich(), Bereich::anrufe);

        QAction *log = s.window->aktion(MenuAktion::protokoll);
        log->trigger();
        QVERIFY(s.view().showLog());
        QTRY_VERIFY(s.view().logSheet() && s.view().logSheet()->isVisible());
        QTest::mouseClick(s.view().logSheet()->findChild<QPushButton *>("fertig"), Qt::LeftButton);
        QVERIFY(!s.view().showLog());
        log->trigger();
        QVERIFY(s.view().showLog());
        QTRY_VERIFY(s.view().logSheet() && s.view().logSheet()->isVisible());
    }

    // WHEN a request is made while the window is hidden (closed) THEN the window shows,
    // with that area.
    void requestWhileHiddenShowsTheWindow()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s.window->close();
        QVERIFY(s.window->isHidden());

        s.window->aktion(MenuAktion::anrufe)->trigger();
        QVERIFY(s.window->isVisible());
        QCOMPARE(s.view().bereich(), Bereich::anrufe);
        QCOMPARE(s.view().areaPage()->property("bereich").toString(), "anrufe");

        // The controller's own road (an incoming call, a notification) shows it as well.
        s.window->close();
        s.menu.showMainWindow();
        QVERIFY(s.window->isVisible());
    }

    void callbackNumberAndDial()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.view().setBereich(Bereich::telefonbuch);
        s.phone->setCallbackNumber(QStringLiteral("0301234"));
        QCOMPARE(s.view().waehlfeld(), "0301234");
        QCOMPARE(s.view().bereich(), Bereich::telefon);
        QCOMPARE(s.phone->callbackNumber(), std::nullopt);

        // Registered and free: the call is placed and the field emptied.
        s.view().setBereich(Bereich::anrufe);
        s.view().dial(QStringLiteral("030 5678"));
        QCOMPARE(s.view().bereich(), Bereich::telefon);
        QCOMPARE(s.view().waehlfeld(), "");
        QCOMPARE(s.rig.engine.callsOf("ksip_call_make").size(), 1);

        // While a call rings no call is placed: the number waits in the dial field.
        s.rig.raise(incomingJson(7, kBert));
        s.view().dial(QStringLiteral("0309999"));
        QCOMPARE(s.view().waehlfeld(), "0309999");
        QCOMPARE(s.rig.engine.callsOf("ksip_call_make").size(), 1);
    }

    void menuFollowsTheCalls()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        QAction *auflegen = s.window->aktion(MenuAktion::auflegen);
        QAction *stumm = s.window->aktion(MenuAktion::stumm);
        QAction *ns = s.window->aktion(MenuAktion::nichtStoeren);
        Tray tray(*s.phone, *s.window);
        const auto trayAktion = [&](MenuAktion art) -> QAction * {
            for (QAction *a : tray.menue()->actions())
                if (!a->isSeparator() && a->data().toInt() == int(art)) return a;
            return nullptr;
        };
        QVERIFY(!auflegen->isEnabled());
        QVERIFY(!stumm->isEnabled());
        QCOMPARE(ns->text(), "Nicht stoeren ein");

        // Only a ringing call: hang-up (declining it) but no mute.
        s.rig.raise(incomingJson(4, kBert));
        QVERIFY(auflegen->isEnabled());
        QVERIFY(!stumm->isEnabled());

        s.phone->anrufe().answer(*callWithId(*s.phone, 4));
        s.rig.raise(stateJson(4, "CONFIRMED", true, 200, "OK", kBert));
        QVERIFY(stumm->isEnabled());
        QCOMPARE(stumm->text(), "Stumm");
        QVERIFY(trayAktion(MenuAktion::stumm)->isEnabled());
        stumm->trigger();
        QCOMPARE(stumm->text(), "Stummschaltung aufheben");
        stumm->trigger();
        QCOMPARE(stumm->text(), "Stumm");

        auflegen->trigger();
        QCOMPARE(s.rig.engine.callsOf("ksip_call_hangup").size(), 1);
        s.rig.raise(stateJson(4, "DISCONNECTED", true, 200, "OK", kBert));
        QVERIFY(!auflegen->isEnabled());
        QVERIFY(!stumm->isEnabled());

        QVERIFY(!trayAktion(MenuAktion::auflegen)->isEnabled());

        // The tray carries the same items and acts the same way.
        trayAktion(MenuAktion::nichtStoeren)->trigger();
        QVERIFY(s.phone->nichtStoerenLokal());
        QCOMPARE(ns->text(), "Nicht stoeren aus");
        QCOMPARE(trayAktion(MenuAktion::nichtStoeren)->text(), "Nicht stoeren aus");
        ns->trigger();
        QVERIFY(!s.phone->nichtStoerenLokal());

        s.window->hide();
        trayAktion(MenuAktion::fensterZeigen)->trigger();
        QVERIFY(s.window->isVisible());
    }

    // WHEN do-not-disturb is in effect only through the presence THEN the switch shows it
    // with its end time; a click sets the local switch to off; an end time that passes is
    // not shown any more.
    void sidebarSwitchAndPresenceEnd()
    {
        ShellRig s;
        const QDateTime bis = s.rig.clock.now().addSecs(3600);
        s.seedPraesenz("beschaeftigt", bis);
        QVERIFY(s.startSignedIn());
        auto *schalter = s.view().seitenleiste()->findChild<NichtStoerenSchalter *>("nicht-stoeren");
        QVERIFY(schalter);
        QVERIFY(!s.phone->nichtStoerenLokal());
        QVERIFY(schalter->isChecked());
        QCOMPARE(schalter->accessibleDescription(), "ein");
        QCOMPARE(schalter->status(), "bis " + bis.toLocalTime().toString("HH:mm"));
        QCOMPARE(s.window->aktion(MenuAktion::nichtStoeren)->text(), "Nicht stoeren aus");

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(!s.phone->nichtStoerenLokal());
        QTRY_COMPARE(schalter->status(), QStringLiteral("Eingehende Anrufe klingeln"));

        // On again, now locally; the service's end time is still shown until it passes.
        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(s.phone->nichtStoerenLokal());
        QVERIFY(AccountFixture::waitUntil([&] { return !s.phone->praesenz().laedt(); }));
        s.phone->praesenz().setPraesenz(PraesenzStatus::nichtErreichbar, bis, std::nullopt);
        QVERIFY(AccountFixture::waitUntil([&] { return s.phone->praesenz().praesenz().bis == bis; }));
        QCOMPARE(schalter->status(), "bis " + bis.toLocalTime().toString("HH:mm"));
        s.rig.advance(std::chrono::minutes(61));
        QCOMPARE(schalter->status(), QStringLiteral("Anrufe gehen an die Vermittlung"));
    }

    void sidebarAccountArea()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        auto *konto = s.view().seitenleiste()->findChild<KontoKnopf *>("konto");
        QVERIFY(konto);
        QCOMPARE(konto->accessibleName(), "Konto und Status");
        QCOMPARE(konto->punktFarbe(), StatusFarbe::gruen);
        QCOMPARE(konto->zeile(), "Nebenstelle 21");
        QCOMPARE(konto->hinweis(), "Registriert");
        QTest::mouseClick(konto, Qt::LeftButton);
        QCOMPARE(s.view().bereich(), Bereich::einstellungen);
        QVERIFY(!s.view().showLogin());

        s.rig.raise(regStateJson(0, false, 403, "Forbidden", "sip:anna21@sip.zelvano.test"));
        QCOMPARE(konto->punktFarbe(), StatusFarbe::rot);
        QCOMPARE(konto->hinweis(), "Registrierung fehlgeschlagen (403 Forbidden)");
    }

    void sidebarRowsAndAccessories()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        Seitenleiste &leiste = *s.view().seitenleiste();
        auto *telefon = leiste.findChild<BereichZeile *>("seitenleiste-telefon");
        QVERIFY(telefon->istGewaehlt());
        QCOMPARE(telefon->accessibleName(), "Telefon");
        QCOMPARE(telefon->zubehoer(), Zubehoer{});

        const qint32 id = s.rig.connectedOutgoing();
        QCOMPARE(telefon->zubehoer(), (Zubehoer{Zubehoer::Art::anzahl, "1"}));
        s.rig.raise(incomingJson(id + 1, kBert));
        QCOMPARE(telefon->zubehoer().art, Zubehoer::Art::gruenerPunkt);

        klick(leiste, Bereich::rufweiterleitung);
        QVERIFY(!telefon->istGewaehlt());
        QVERIFY(leiste.findChild<BereichZeile *>("seitenleiste-rufweiterleitung")->istGewaehlt());

        // A screen reader chooses an area with the row's press action, as a click does.
        QAccessibleInterface *zugang = QAccessible::queryAccessibleInterface(telefon);
        QVERIFY(zugang && zugang->actionInterface());
        QVERIFY(zugang->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        zugang->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(s.view().bereich(), Bereich::telefon);
        QVERIFY(telefon->istGewaehlt());
    }

    // WHEN the user copies the log THEN the clipboard holds exactly its lines, newest
    // first, joined by line feeds, as plain text; a new line shows at the top at once.
    void logSheetCopiesExactBytes()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut());
        s.phone->appendLog(QStringLiteral("Gespräch mit »Bert« beendet"));
        s.menu.request(MenuRequests::Anfrage::log());
        LogView *sheet = s.view().logSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->minimumSize(), QSize(620, 440));
        QCOMPARE(zeilen(*sheet->liste()), s.phone->log());

        QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
        QTest::mouseClick(sheet->findChild<QPushButton *>("kopieren"), Qt::LeftButton);
        const QByteArray expected = s.phone->log().join('\n').toUtf8();
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), expected);
        QVERIFY(!expected.endsWith('\n'));
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasText());
        QVERIFY(s.view().showLog());

        s.phone->appendLog(QStringLiteral("Neue Zeile"));
        QVERIFY(zeilen(*sheet->liste()).first().endsWith("  Neue Zeile"));
        QCOMPARE(zeilen(*sheet->liste()), s.phone->log());

        // A row's text can be selected: it opens in a read-only field, all of it selected.
        QListView &liste = *sheet->liste();
        liste.edit(liste.model()->index(0, 0));
        auto *feld = liste.findChild<QLineEdit *>();
        QVERIFY(feld);
        QVERIFY(feld->isReadOnly());
        QCOMPARE(feld->selectedText(), s.phone->log().first());
        liste.closePersistentEditor(liste.model()->index(0, 0));
        QCOMPARE(zeilen(liste), s.phone->log());

        // Return is "Fertig".
        sheet->setFocus();
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(!s.view().showLog());
    }

    void logSheetEmptyAndFull()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut());
        LogView empty(*s.phone);
        // The controller's start-up lines are dropped by filling the log to its limit.
        for (int i = 0; i < 250; ++i) s.phone->appendLog(QStringLiteral("Zeile %1").arg(i));
        QCOMPARE(s.phone->log().size(), 200);
        empty.copyLog();
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
        QCOMPARE(lines.size(), 200);
        QVERIFY(lines.first().endsWith("  Zeile 249"));
        QVERIFY(lines.last().endsWith("  Zeile 50"));
        QCOMPARE(zeilen(*empty.liste()).size(), 200);
    }

    // WHEN the log holds lines longer than the sheet is wide THEN each row shows its whole line
    // (wrapped inside the visible width, no horizontal scrolling, nothing elided), also after
    // the sheet is resized, and "Kopieren" still copies every line whole.
    void logSheetShowsLongLinesWhole()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut());
        const QString woerter =
            QStringLiteral("SIP/2.0 503 Service Unavailable von sip:zentrale@sip.zelvano.test ").repeated(8);
        const QString einWort = QStringLiteral("sips:") + QString(QStringLiteral("abcdefghij")).repeated(40);
        s.phone->appendLog(woerter.trimmed());
        s.phone->appendLog(einWort);
        s.phone->appendLog(QStringLiteral("kurz"));
        s.window->show();
        s.menu.request(MenuRequests::Anfrage::log());
        LogView *sheet = s.view().logSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QListView &liste = *sheet->liste();

        for (const int breite : {620, 900}) {
            sheet->resize(breite, 440);
            QTRY_COMPARE(sheet->width(), breite);
            QTRY_VERIFY(liste.viewport()->width() > breite - 40);
            const QFontMetrics fm(liste.font());
            for (int row = 0; row < 3; ++row) {
                const QModelIndex index = liste.model()->index(row, 0);
                const QString text = index.data().toString();
                QTRY_VERIFY(liste.visualRect(index).isValid());
                const QRect r = liste.visualRect(index);
                QVERIFY2(r.left() >= 0 && r.right() < liste.viewport()->width(),
                         qPrintable(QString::number(r.width())));
                // The rectangle holds every line of the wrapped text.
                const QRect noetig = fm.boundingRect(QRect(0, 0, r.width() - 8, 1 << 20), Qt::TextWrapAnywhere, text);
                QVERIFY2(r.height() >= noetig.height(),
                         qPrintable(QStringLiteral("%1 < %2").arg(r.height()).arg(noetig.height())));
                if (fm.horizontalAdvance(text) > r.width()) QVERIFY(r.height() > fm.height() * 2);
            }
            QVERIFY(!liste.horizontalScrollBar()->isVisible());
        }

        sheet->copyLog();
        const QStringList kopiert = QGuiApplication::clipboard()->text().split('\n');
        QVERIFY(kopiert.at(0).endsWith("  kurz"));
        QVERIFY(kopiert.at(1).endsWith("  " + einWort));
        QVERIFY(kopiert.at(2).endsWith("  " + woerter.trimmed()));
    }
};

QTEST_MAIN(MainViewTest)
#include "tst_main_view.moc"
