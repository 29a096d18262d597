// The phone screen with the real controller on the scripted engine: keys typed into the main
// window, the call button, DTMF during a call, keys left to the call screen, the recent calls
// and their call-back, and the dial-job card.

#include "../../core/call_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "ui/components/rundtaste.h"
#include "ui/components/waehltastatur.h"
#include "ui/components/anruf_zeilen_ansicht.h"
#include "ui/phone/letzte_anrufe.h"
#include "ui/phone/phone_screen.h"
#include "ui/phone/tastatureingabe.h"
#include "ui/phone/textzeile.h"
#include "ui/phone/waehlfeld.h"
#include "ui/shell/area_pages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

namespace {

// The main window: what the phone screen leaves alone arrives here, as it would at the call
// screen's own key handling.
class HauptFenster : public QWidget {
public:
    HauptFenster()
    {
        setObjectName("main");
        resize(1120, 780);
        new QVBoxLayout(this);
    }
    QList<int> angekommen;
    std::function<void(int)> beiTaste;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        angekommen.append(event->key());
        if (beiTaste) beiTaste(event->key());
    }
};

// Missed calls into the call list, the newest last: the first `anzahl - 1` from numbers of
// their own, the last from `nummer`.
void verpasst(CallRig &rig, int anzahl, const QString &nummer = "0301234567")
{
    for (int i = 0; i < anzahl; ++i) {
        const QString von = i == anzahl - 1 ? nummer : QString("03099%1").arg(i, 3, 10, QChar('0'));
        const QString uri = "<sip:" + von + "@sip.example.org>";
        rig.raise(incomingJson(100 + i, uri));
        rig.raise(stateJson(100 + i, "DISCONNECTED", true, 487, "Request Terminated", uri));
    }
}

// The phone screen in a shown, active main window.
struct Bildschirm {
    explicit Bildschirm(Softphone &phone)
    {
        screen = new PhoneScreen(phone, erzeugeGespraechView, &fenster);
        fenster.layout()->addWidget(screen);
        fenster.show();
        QApplication::setActiveWindow(&fenster);
    }

    bool bereit() { return QTest::qWaitForWindowActive(&fenster); }

    // A key as the keyboard would type it: to the widget that has the focus.
    void tippe(int key, const QString &text = QString())
    {
        QWidget *ziel = QApplication::focusWidget() ? QApplication::focusWidget() : &fenster;
        QTest::sendKeyEvent(QTest::KeyAction::Click, ziel, Qt::Key(key), text, Qt::NoModifier);
    }

    QString feld() const { return screen->waehlfeld().text(); }
    QListView *liste() const { return screen->findChild<QListView *>("anrufZeilen"); }
    QPoint knopf(int row) const
    {
        return AnrufZeileDelegate::knopfRechteck(liste()->visualRect(liste()->model()->index(row, 0)))
            .center()
            .toPoint();
    }

    HauptFenster fenster;
    PhoneScreen *screen = nullptr;
};

} // namespace

class TestPhoneScreen : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.start());
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // WHEN "0", "3", "0" are typed outside a text field THEN the dial field reads "030";
    // Backspace removes the last "0", Escape empties the field; none of them reaches the window.
    void typingBackspaceEscape()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());

        b.tippe(Qt::Key_0, "0");
        b.tippe(Qt::Key_3, "3");
        b.tippe(Qt::Key_0, "0");
        QCOMPARE(b.feld(), "030");
        QCOMPARE(b.screen->findChild<QLineEdit *>("rufnummer")->text(), "030");
        b.tippe(Qt::Key_Backspace, "\b");
        QCOMPARE(b.feld(), "03");
        b.tippe(Qt::Key_Escape, "\x1b");
        QCOMPARE(b.feld(), "");
        QVERIFY(b.fenster.angekommen.isEmpty());

        // Letters pass on; Escape on an empty field still clears nothing but is the screen's.
        b.tippe(Qt::Key_A, "a");
        QCOMPARE(b.feld(), "");
        QCOMPARE(b.fenster.angekommen, QList<int>{Qt::Key_A});
        QCOMPARE(rig.engine.count("ksip_call_make"), 0);
    }

    // WHEN assistive technology sets the field's text (no key events) THEN the dial field
    // takes it, as it takes typing.
    void textSetWithoutTypingIsTaken()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());

        b.screen->findChild<QLineEdit *>("rufnummer")->setText("0301234");
        QCOMPARE(b.feld(), "0301234");
        b.screen->findChild<QLineEdit *>("rufnummer")->setText(QString());
        QCOMPARE(b.feld(), "");
    }

    // WHEN the number, the line and the calls change while the keys keep their size (at the
    // window's usual size, and in a window so low that the keys have shrunk) THEN no key is
    // drawn again: the dial column fits itself anew on each of these changes.
    void keysKeepingTheirSizeAreNotRedrawn_data()
    {
        QTest::addColumn<int>("hoehe");
        QTest::addColumn<bool>("geschrumpft");
        QTest::newRow("usual size") << 780 << false;
        QTest::newRow("low window, keys shrunk") << 560 << true;
    }

    void keysKeepingTheirSizeAreNotRedrawn()
    {
        QFETCH(int, hoehe);
        QFETCH(bool, geschrumpft);
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        b.fenster.resize(1120, hoehe);
        QVERIFY(b.bereit());
        const QList<WaehltastaturTaste *> tasten = b.screen->findChildren<WaehltastaturTaste *>();
        QCOMPARE(tasten.size(), 12);
        QTRY_COMPARE(tasten.first()->groesse() < 76, geschrumpft);
        const qreal groesse = tasten.first()->groesse();
        QTest::qWait(50);

        struct Zaehler : QObject {
            int gemalt = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) ++gemalt;
                return false;
            }
        } zaehler;
        for (WaehltastaturTaste *taste : tasten) taste->installEventFilter(&zaehler);

        b.screen->findChild<QLineEdit *>("rufnummer")->setText("0301234");
        rig.raise(incomingJson(7, "<sip:0309876@sip.example.org>"));
        rig.raise(stateJson(7, "DISCONNECTED", true, 487, "Request Terminated", "<sip:0309876@sip.example.org>"));
        b.screen->findChild<QLineEdit *>("rufnummer")->setText(QString());
        QTest::qWait(50);

        QCOMPARE(zaehler.gemalt, 0);
        for (WaehltastaturTaste *taste : tasten) QCOMPARE(taste->groesse(), groesse);
    }

    // WHEN a number is in the field and Return is pressed THEN exactly one call is placed
    // with the text as typed, and the field is emptied.
    void returnDialsOnce()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        auto *anrufen = b.screen->findChild<Rundtaste *>("anrufen");
        QVERIFY(!anrufen->isEnabled());
        QCOMPARE(anrufen->titel(), "Anrufen");

        for (const char c : QByteArray("0301234")) b.tippe(Qt::Key_0 + (c - '0'), QString(QChar(c)));
        QVERIFY(anrufen->isEnabled());
        b.tippe(Qt::Key_Return, "\r");

        // Return is the call button's shortcut, which clicks it with its pressed look.
        QTRY_COMPARE(rig.engine.count("ksip_call_make"), 1);
        QCOMPARE(rig.engine.callsOf("ksip_call_make").first().arguments.value(1).toString(),
                 "sip:0301234@sip.example.org");
        QCOMPARE(b.feld(), "");
        // The dial column slides away while the call exists.
        QTRY_VERIFY(!b.screen->findChild<QWidget *>("waehlspaltenRahmen")->isVisible());
        b.tippe(Qt::Key_Return, "\r");
        QCOMPARE(rig.engine.count("ksip_call_make"), 1);
    }

    // WHEN the line is not registered THEN the button shows the registration and Return
    // dials nothing, but the keypad still fills the field.
    void notRegistered()
    {
        CallRig rig;
        Softphone &phone = rig.start(false);
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        auto *anrufen = b.screen->findChild<Rundtaste *>("anrufen");
        QCOMPARE(anrufen->titel(), phone.registration().statusText());
        QVERIFY(phone.registration() != RegistrationState::registered());

        QTest::mouseClick(b.screen->findChild<QWidget *>("Taste 5"), Qt::LeftButton);
        QCOMPARE(b.feld(), "5");
        QVERIFY(!anrufen->isEnabled());
        b.tippe(Qt::Key_Return, "\r");
        QCOMPARE(rig.engine.count("ksip_call_make"), 0);
        QCOMPARE(b.feld(), "5");
    }

    // WHEN a call is connected THEN a typed "5" is sent as DTMF and the field stays;
    // Backspace reaches the window and Escape the call screen, which hangs up.
    void dtmfDuringConfirmedCall()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        b.screen->waehlfeld().setText("77");
        const qint32 id = rig.connectedOutgoing();
        QVERIFY(id >= 0);
        b.screen->waehlfeld().setText("77");

        b.tippe(Qt::Key_5, "5");
        QCOMPARE(rig.engine.callsOf("ksip_call_send_dtmf").size(), 1);
        QCOMPARE(rig.engine.callsOf("ksip_call_send_dtmf").first().arguments, (QVariantList{id, "5"}));
        QCOMPARE(b.feld(), "77");
        b.tippe(Qt::Key_Backspace, "\b");
        QCOMPARE(b.feld(), "77");
        QCOMPARE(b.fenster.angekommen, (QList<int>{Qt::Key_Backspace}));
        b.tippe(Qt::Key_Escape, "\x1b");
        QTRY_COMPARE(rig.engine.count("ksip_call_hangup"), 1);
        QCOMPARE(b.feld(), "77");
    }

    // WHEN a call rings THEN digits do nothing, and Return and Escape reach the call screen's
    // handling, which answers and declines.
    void ringingCallKeysReachTheCallScreen_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("operation");
        QTest::newRow("Return answers") << int(Qt::Key_Return) << "ksip_call_answer";
        QTest::newRow("Escape declines") << int(Qt::Key_Escape) << "ksip_call_hangup";
    }

    void ringingCallKeysReachTheCallScreen()
    {
        QFETCH(int, key);
        QFETCH(QString, operation);
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        b.screen->waehlfeld().setText("030");
        b.fenster.beiTaste = [&phone](int k) {
            const auto ringing = phone.anrufe().ringingCall();
            if (!ringing) return;
            if (k == Qt::Key_Return) phone.anrufe().answer(*ringing);
            if (k == Qt::Key_Escape) phone.anrufe().hangup(*ringing);
        };
        rig.raise(incomingJson(40, "<sip:0309999@sip.example.org>"));
        QVERIFY(phone.anrufe().ringingCall());

        b.tippe(Qt::Key_5, "5");
        QCOMPARE(rig.engine.count("ksip_call_send_dtmf"), 0);
        b.tippe(key, key == Qt::Key_Return ? "\r" : "\x1b");
        QCOMPARE(rig.engine.count(operation), 1);
        QCOMPARE(rig.engine.callsOf(operation).first().arguments.value(0).toInt(), 40);
        QCOMPARE(rig.engine.count("ksip_call_make"), 0);
        QCOMPARE(b.feld(), "030");
    }

    // WHEN the text field has the focus THEN keys go to it, not to the dial pad handling.
    void focusedFieldKeepsItsKeys()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        auto *feld = b.screen->findChild<QLineEdit *>("rufnummer");
        feld->setFocus();
        QTRY_VERIFY(feld->hasFocus());
        QTest::keyClicks(feld, "12ab");
        QCOMPARE(b.feld(), "12ab");
        b.tippe(Qt::Key_Escape, "\x1b");
        QCOMPARE(b.feld(), "12ab");
    }

    void thirtyEntriesShowEight()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        verpasst(rig, 30);
        QCOMPARE(phone.anrufliste().size(), 30);
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        QCOMPARE(b.liste()->model()->rowCount(), 8);
        QCOMPARE(b.liste()->model()->index(7, 0).data(AnrufZeilenModell::IdRolle).toUuid(),
                 phone.anrufliste().at(7).id);
        QVERIFY(b.screen->findChild<QAbstractButton *>("alleAnzeigen")->isEnabled());
        QSignalSpy alle(b.screen, &PhoneScreen::alleAnzeigen);
        QTest::mouseClick(b.screen->findChild<QAbstractButton *>("alleAnzeigen"), Qt::LeftButton);
        QCOMPARE(alle.size(), 1);
    }

    void emptyListShowsTheHint()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        QVERIFY(b.screen->findChild<QWidget *>("keineAnrufe")->isVisible());
        QVERIFY(!b.screen->findChild<QAbstractButton *>("alleAnzeigen")->isEnabled());
    }

    // WHEN a row is called back (its button, a double click, or Return or Space on the
    // keyboard's current row) THEN a registered line dials at once and leaves the field; a
    // registering line puts the number into the field and dials nothing.
    void callBack_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("weg");
        QTest::addColumn<QString>("feld");
        // clang-format off
        QTest::newRow("registered, button") << true << "knopf" << "99";
        QTest::newRow("registered, double click") << true << "doppelklick" << "99";
        // Return with a number in the field dials that number (the phone screen's key), so
        // the row takes Return only while the field is empty.
        QTest::newRow("registered, Return") << true << "return" << "";
        QTest::newRow("registered, Space") << true << "leertaste" << "99";
        QTest::newRow("registering, button") << false << "knopf" << "99";
        QTest::newRow("registering, Return") << false << "return" << "99";
        // clang-format on
    }

    void callBack()
    {
        QFETCH(bool, registered);
        QFETCH(QString, weg);
        QFETCH(QString, feld);
        CallRig rig;
        Softphone &phone = rig.start(registered);
        verpasst(rig, 3, "0301234567");
        rig.engine.clearCalls();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        b.screen->waehlfeld().setText(feld);
        QVERIFY(b.liste()->isVisible());

        const QModelIndex erste = b.liste()->model()->index(0, 0);
        if (weg == "doppelklick") {
            QTest::mouseDClick(b.liste()->viewport(), Qt::LeftButton, {}, b.liste()->visualRect(erste).center());
        } else if (weg == "knopf") {
            QTest::mouseClick(b.liste()->viewport(), Qt::LeftButton, {}, b.knopf(0));
        } else {
            b.liste()->setFocus(Qt::TabFocusReason);
            QVERIFY(b.liste()->hasFocus());
            b.liste()->setCurrentIndex(erste);
            if (weg == "return")
                b.tippe(Qt::Key_Return, "\r");
            else
                b.tippe(Qt::Key_Space, " ");
        }

        if (registered) {
            QCOMPARE(rig.engine.count("ksip_call_make"), 1);
            QCOMPARE(rig.engine.callsOf("ksip_call_make").first().arguments.value(1).toString(),
                     "sip:0301234567@sip.example.org");
            QCOMPARE(b.feld(), feld);
        } else {
            QCOMPARE(rig.engine.count("ksip_call_make"), 0);
            QCOMPARE(b.feld(), "0301234567");
        }
    }

    void singleClickOnTheRowDoesNothing()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        verpasst(rig, 2);
        rig.engine.clearCalls();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        QTest::mouseClick(b.liste()->viewport(), Qt::LeftButton, {},
                          b.liste()->visualRect(b.liste()->model()->index(0, 0)).center());
        QCOMPARE(rig.engine.count("ksip_call_make"), 0);
        QCOMPARE(b.feld(), "");
    }

    // WHEN the caller was anonymous THEN neither the button nor a double click calls back,
    // whatever the registration.
    void anonymousCannotBeCalledBack_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("registered") << true;
        QTest::newRow("not registered") << false;
    }

    void anonymousCannotBeCalledBack()
    {
        QFETCH(bool, registered);
        CallRig rig;
        Softphone &phone = rig.start(registered);
        verpasst(rig, 1, "anonymous");
        QCOMPARE(phone.anrufliste().first().nummer, "anonymous");
        rig.engine.clearCalls();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        QTest::mouseClick(b.liste()->viewport(), Qt::LeftButton, {}, b.knopf(0));
        QTest::mouseDClick(b.liste()->viewport(), Qt::LeftButton, {},
                           b.liste()->visualRect(b.liste()->model()->index(0, 0)).center());
        QCOMPARE(rig.engine.count("ksip_call_make"), 0);
        QCOMPARE(b.feld(), "");
    }

    // WHEN a dial job waits for the registration THEN the card shows it with a spinner and a
    // disabled "Anrufen"; "Verwerfen" drops it. Once the automatic start is given up and the
    // line is registered, "Anrufen" dials the job's number.
    // WHEN the phone screen has the size it gets in the default window THEN the dial-job
    // card's title and hint are shown whole (they wrap, the card grows), and so is the
    // readiness text beside it.
    void cardTextsWholeAtTheDefaultSize()
    {
        CallRig rig;
        Softphone &phone = rig.start(false);
        Bildschirm b(phone);
        b.fenster.resize(888, 760);
        QVERIFY(b.bereit());
        phone.waehlauftragStarter().start(
            {QUuid::createUuid(), "+49301234567", QString("Bert Beispiel"), {}, QString("CRM Vertrieb")});
        QVERIFY(phone.waehlauftragVorbelegung());
        QTRY_VERIFY(b.screen->findChild<QWidget *>("waehlauftragCard")->isVisible());
        QApplication::processEvents();
        for (const char *name : {"waehlauftragTitel", "waehlauftragHinweis"}) {
            auto *zeile = b.screen->findChild<Textzeile *>(name);
            QVERIFY2(zeile->heightForWidth(zeile->width()) > QFontMetrics(zeile->font()).height(), name);
            QVERIFY2(zeile->height() >= zeile->heightForWidth(zeile->width()), name);
        }
        auto *bereitschaft = b.screen->findChild<Textzeile *>("bereitschaftsText");
        QVERIFY(bereitschaft->width() >= bereitschaft->sizeHint().width());
    }

    void dialJobCard()
    {
        CallRig rig;
        Softphone &phone = rig.start(false);
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        auto *karte = b.screen->findChild<QWidget *>("waehlauftragCard");
        QVERIFY(!karte->isVisible());

        const Waehlauftrag auftrag{QUuid::createUuid(), "+49301234567", QString("Bert Beispiel"), {}, QString("CRM")};
        phone.waehlauftragStarter().start(auftrag);
        QVERIFY(phone.waehlauftragVorbelegung());
        QVERIFY(karte->isVisible());
        auto *anrufen = karte->findChild<Rundtaste *>("waehlauftragAnrufen");
        QVERIFY(!anrufen->isEnabled());
        QVERIFY(karte->findChild<QWidget *>("waehlauftragSpinner")->isVisible());

        QTest::mouseClick(karte->findChild<Rundtaste *>("verwerfen"), Qt::LeftButton, {},
                          karte->findChild<Rundtaste *>("verwerfen")->kreis().center().toPoint());
        QVERIFY(!phone.waehlauftragVorbelegung());
        QVERIFY(!karte->isVisible());

        phone.waehlauftragStarter().start(auftrag);
        rig.advance(Softphone::waehlauftragRegistrierungTimeout);
        QVERIFY(phone.waehlauftragVorbelegung());
        QVERIFY(!phone.waehlauftragVorbelegung()->automatisch);
        QVERIFY(!karte->findChild<QWidget *>("waehlauftragSpinner")->isVisible());
        rig.raise(regStateJson(0, true, 200, "OK", "sip:4711@sip.example.org"));
        QCOMPARE(rig.engine.count("ksip_call_make"), 0);
        QVERIFY(anrufen->isEnabled());

        QTest::mouseClick(anrufen, Qt::LeftButton, {}, anrufen->kreis().center().toPoint());
        QCOMPARE(rig.engine.count("ksip_call_make"), 1);
        QCOMPARE(rig.engine.callsOf("ksip_call_make").first().arguments.value(1).toString(),
                 "sip:+49301234567@sip.example.org");
        QVERIFY(!phone.waehlauftragVorbelegung());
    }

    // WHEN the screen is hidden THEN the keyboard no longer reaches the dial pad.
    void hiddenScreenTakesNoKeys()
    {
        CallRig rig;
        Softphone &phone = rig.start();
        Bildschirm b(phone);
        QVERIFY(b.bereit());
        QVERIFY(b.screen->tastatureingabe().laeuft());
        b.screen->hide();
        QVERIFY(!b.screen->tastatureingabe().laeuft());
        b.tippe(Qt::Key_4, "4");
        QCOMPARE(b.feld(), "");
        b.screen->show();
        QVERIFY(b.screen->tastatureingabe().laeuft());
    }
};

QTEST_MAIN(TestPhoneScreen)
#include "tst_phone_screen.moc"
