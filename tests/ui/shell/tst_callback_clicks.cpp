// Calling back through the real main window, the way a user does it: the call list's green
// button, a double click and its context menu, the phone book's context menu and its contact
// detail, and the phone screen's recent calls. Every one of these clicks switches to the phone
// area (or replaces the idle content by the call) while the clicked widget is still inside its
// own event handling; the page it belongs to must outlive that handler. Run this under
// AddressSanitizer to see a use after free; without it a crash shows.

#include "shell_rig.h"
#include "keyring_home.h"
#include "../screen_service_rig.h"

#include "core/anrufe.h"
#include "features/kontaktbuch.h"
#include "ui/calllist/call_list_screen.h"
#include "ui/components/anruf_zeilen_ansicht.h"
#include "ui/phonebook/kontakt_detail.h"
#include "ui/phonebook/kontakt_liste.h"
#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/phonebook/phone_book_screen.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QtTest>

using namespace shelltest;
using Art = Anruflisteneintrag::Art;

namespace {

// The application that records which events are being handled, so that a test can tell
// whether an object was deleted while a user's click or key was still being handled.
class BeobachteteApp : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads deliver their own events through here too; only the window's count.
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        laufend_.append(event->type());
        const bool result = QApplication::notify(receiver, event);
        laufend_.removeLast();
        return result;
    }

    bool eingabeLaeuft() const
    {
        for (const QEvent::Type type : laufend_) {
            switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ContextMenu:
            case QEvent::Shortcut: return true;
            default: break;
            }
        }
        return false;
    }

    static BeobachteteApp &instanz() { return *static_cast<BeobachteteApp *>(qApp); }

private:
    QList<QEvent::Type> laufend_;
};

// Notes whether `object` is deleted while an input event is still being handled.
struct LoeschWaechter {
    explicit LoeschWaechter(QObject *object)
    {
        QObject::connect(object, &QObject::destroyed,
                         [this] { imHandler = BeobachteteApp::instanz().eingabeLaeuft(); });
    }
    bool imHandler = false;
};

enum class Weg {
    anrufeKnopf,
    anrufeDoppelklick,
    anrufeKontextmenue,
    telefonbuchKontextmenue,
    telefonbuchDetail,
    letzteAnrufeKnopf,
};

// Opens the context menu of `widget` at `pos` as a right click does and returns the menu.
QMenu *kontextmenue(QWidget *widget, const QPoint &pos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    QMenu *menu = nullptr;
    QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return menu;
}

// Clicks the menu's item whose text starts with `text`, through the menu's own mouse handling.
bool waehle(QMenu *menu, const QString &text)
{
    if (!menu) return false;
    for (QAction *action : menu->actions()) {
        if (!action->text().startsWith(text)) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return true;
    }
    return false;
}

} // namespace

class TestCallbackClicks : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void callBackSwitchesPagesInsideTheClick_data()
    {
        QTest::addColumn<Weg>("weg");
        QTest::addColumn<QString>("gewaehlt");
        QTest::newRow("Anrufe, Rueckruftaste") << Weg::anrufeKnopf << "0301234";
        QTest::newRow("Anrufe, Doppelklick") << Weg::anrufeDoppelklick << "0301234";
        QTest::newRow("Anrufe, Kontextmenue") << Weg::anrufeKontextmenue << "0301234";
        QTest::newRow("Telefonbuch, Kontextmenue") << Weg::telefonbuchKontextmenue << "0171 555";
        QTest::newRow("Telefonbuch, Kontaktdetail") << Weg::telefonbuchDetail << "0171 555";
        QTest::newRow("Telefon, letzte Anrufe") << Weg::letzteAnrufeKnopf << "0301234";
    }

    // WHEN a call-back is clicked on a page THEN the phone area shows, the call is placed,
    // and the page that handled the click is gone once its handler has returned.
    void callBackSwitchesPagesInsideTheClick()
    {
        QFETCH(Weg, weg);
        QFETCH(QString, gewaehlt);

        ShellRig s;
        s.fixture.service().seedRows("contacts",
                                     QJsonArray{screentest::kontaktZeile("k-mei", "Hans", "Meier", "Meier GmbH",
                                                                         {screentest::nummer("030 1234567", "", true),
                                                                          screentest::nummer("0171 555", "mobil")})});
        QVERIFY(s.startSignedIn());
        s.phone->setAnrufliste(
            {{QUuid::createUuid(), Art::Eingehend, "0301234", QString("Bert"), s.rig.clock.now().addSecs(-60), 61}});
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        MainView &view = s.view();

        const Bereich start = weg == Weg::letzteAnrufeKnopf ? Bereich::telefon
                              : weg == Weg::telefonbuchKontextmenue || weg == Weg::telefonbuchDetail
                                  ? Bereich::telefonbuch
                                  : Bereich::anrufe;
        view.setBereich(start);
        QPointer<QWidget> seite = view.areaPage();
        QVERIFY(seite);
        LoeschWaechter waechter(seite);

        switch (weg) {
        case Weg::anrufeKnopf:
        case Weg::anrufeDoppelklick:
        case Weg::anrufeKontextmenue: {
            auto *screen = qobject_cast<CallListScreen *>(seite.data());
            QVERIFY(screen);
            auto *ansicht = screen->findChild<AnrufZeilenAnsicht *>("anrufliste");
            QVERIFY(ansicht);
            QTRY_VERIFY(ansicht->isVisible());
            // Row 0 is the day title, row 1 Bert's call.
            const QRect zeile = ansicht->visualRect(screen->modell().index(1, 0));
            QVERIFY(zeile.isValid());
            if (weg == Weg::anrufeKnopf) {
                QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {},
                                  AnrufZeileDelegate::knopfRechteck(zeile).center().toPoint());
            } else if (weg == Weg::anrufeDoppelklick) {
                QTest::mouseDClick(ansicht->viewport(), Qt::LeftButton, {}, zeile.center());
            } else {
                QVERIFY(waehle(kontextmenue(ansicht->viewport(), zeile.center()), QStringLiteral("Anrufen")));
            }
            break;
        }
        case Weg::telefonbuchKontextmenue:
        case Weg::telefonbuchDetail: {
            auto *screen = qobject_cast<PhoneBookScreen *>(seite.data());
            QVERIFY(screen);
            QTRY_COMPARE(screen->listenModell().trefferAnzahl(), 1);
            KontaktListe &liste = screen->liste();
            const QRect zeile =
                liste.visualRect(screen->listenModell().index(screen->listenModell().zeileVon("k-mei")));
            if (weg == Weg::telefonbuchKontextmenue) {
                QVERIFY(waehle(kontextmenue(liste.viewport(), zeile.center()), QStringLiteral("Anrufen: +49 171555")));
            } else {
                QTest::mouseClick(liste.viewport(), Qt::LeftButton, {}, zeile.center());
                QCOMPARE(screen->auswahl(), std::optional<QString>("k-mei"));
                const QList<NummernZeile *> nummern = screen->findChildren<NummernZeile *>();
                QCOMPARE(nummern.size(), 2);
                auto *taste = nummern.at(1)->findChild<QAbstractButton *>("anrufenTaste");
                QTRY_VERIFY(taste->isVisible());
                QTest::mouseClick(taste, Qt::LeftButton);
            }
            break;
        }
        case Weg::letzteAnrufeKnopf: {
            auto *ansicht = seite->findChild<AnrufZeilenAnsicht *>("anrufZeilen");
            QVERIFY(ansicht);
            QTRY_VERIFY(ansicht->isVisible());
            const QRect zeile = ansicht->visualRect(ansicht->model()->index(0, 0));
            QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {},
                              AnrufZeileDelegate::knopfRechteck(zeile).center().toPoint());
            break;
        }
        }

        QCOMPARE(view.bereich(), Bereich::telefon);
        const auto gemacht = s.rig.engine.callsOf("ksip_call_make");
        QCOMPARE(gemacht.size(), 1);
        const QString uri = gemacht.first().arguments.value(1).toString();
        QVERIFY2(uri.contains(gewaehlt.remove(' ')), qPrintable(uri));
        QVERIFY(view.areaPage());
        QCOMPARE(view.areaPage()->property("bereich").toString(), "telefon");
        if (weg != Weg::letzteAnrufeKnopf) {
            // The old page is out of sight at once and deleted once control is back.
            QVERIFY(!seite || !seite->isVisible());
            QTRY_VERIFY(!seite);
            QVERIFY2(!waechter.imHandler, "the page was deleted inside the click's handling");
        }
        QVERIFY(s.window->isVisible());
    }

    // WHEN a call rings while the phone book's context menu is open THEN the area switches,
    // the page goes with its menu, and nothing is deleted twice.
    void ringingCallWhileThePhoneBookMenuIsOpen()
    {
        ShellRig s;
        s.fixture.service().seedRows(
            "contacts", QJsonArray{screentest::kontaktZeile("k-mei", "Hans", "Meier", QJsonValue::Null,
                                                            {screentest::nummer("030 1234567", "", true)})});
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s.view().setBereich(Bereich::telefonbuch);
        auto *screen = qobject_cast<PhoneBookScreen *>(s.view().areaPage());
        QVERIFY(screen);
        QTRY_COMPARE(screen->listenModell().trefferAnzahl(), 1);
        KontaktListe &liste = screen->liste();
        const QRect zeile = liste.visualRect(screen->listenModell().index(screen->listenModell().zeileVon("k-mei")));
        QPointer<QMenu> menu = kontextmenue(liste.viewport(), zeile.center());
        QVERIFY(menu);
        QPointer<QWidget> seite = screen;

        s.rig.raise(incomingJson(5, QStringLiteral("<sip:0301234@sip.example.org>")));
        QCOMPARE(s.view().bereich(), Bereich::telefon);
        QTRY_VERIFY(!seite);
        QTRY_VERIFY(!menu);
        QVERIFY(s.phone->anrufe().ringingCall());
    }
};

int main(int argc, char **argv)
{
    BeobachteteApp app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCallbackClicks test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_callback_clicks.moc"
