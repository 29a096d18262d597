// The phone area through the real main window: the readiness card when the presence's end
// time passes (virtual time), a refused number that stays in the dial field, Backspace on a
// character made of several code units, invisible characters pasted into the dial field,
// keypad Enter answering a ringing call, the fade between the call screen and the idle
// content (frame by frame as an opacity fade shows it), the dial-job avatar after a palette change, and mute and hold
// reporting their state to assistive technology.

#include "window_rig.h"

#include "bildvergleich.h"
#include "erscheinung.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "ui/components/avatar.h"
#include "ui/components/rundtaste.h"
#include "ui/components/schleier.h"
#include "ui/phone/gespraechs_bereich.h"
#include "ui/phone/textzeile.h"
#include "ui/theme/farbpalette.h"

#include <QAbstractItemView>
#include <QAnimationDriver>
#include <QListView>
#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QtTest>

using namespace windowtest;

Q_DECLARE_METATYPE(windowtest::Groesse)

namespace {

QString bereitschaftsText(const WindowRig &s)
{
    return s.window->findChild<Textzeile *>(QStringLiteral("bereitschaftsText"))->text();
}

QLineEdit *dialField(const WindowRig &s)
{
    return s.window->findChild<QLineEdit *>(QStringLiteral("rufnummer"));
}

// Drives every animation in fixed frames the test advances, so that what an animation
// shows frame by frame does not depend on how busy the machine is.
class FrameDriver : public QAnimationDriver {
public:
    FrameDriver() { install(); }
    ~FrameDriver() override { uninstall(); }
    void frame(int ms = 16)
    {
        elapsed_ += ms;
        advance();
        QCoreApplication::processEvents();
    }
    qint64 elapsed() const override { return elapsed_; }

protected:
    void start() override
    {
        elapsed_ = 0;
        QAnimationDriver::start();
    }

private:
    qint64 elapsed_ = 0;
};

} // namespace

class TestWindowPhone : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void cleanup() { kavorotest::setzeErscheinung(false); }

    // WHEN the service's busy presence ends while nothing else changes THEN the readiness
    // card no longer says "Nicht stoeren"; an open-ended one stays.
    void readinessCardFollowsThePresenceEnd_data()
    {
        QTest::addColumn<int>("stunden"); // 0: open-ended
        QTest::newRow("ends in an hour") << 1;
        QTest::newRow("ends in three days") << 72;
        QTest::newRow("open-ended") << 0;
    }

    void readinessCardFollowsThePresenceEnd()
    {
        QFETCH(int, stunden);
        WindowRig s;
        const QDateTime jetzt = s.rig.clock.now();
        s.seedPraesenz("beschaeftigt", stunden ? std::optional(jetzt.addSecs(stunden * 3600)) : std::nullopt);
        QVERIFY(s.startSignedIn());
        s.window->show();
        QCOMPARE(bereitschaftsText(s), QStringLiteral("Nicht stoeren"));
        s.rig.advance(std::chrono::hours(stunden ? stunden : 100) - std::chrono::seconds(1));
        QCOMPARE(bereitschaftsText(s), QStringLiteral("Nicht stoeren"));
        s.rig.advance(std::chrono::seconds(2));
        QCOMPARE(bereitschaftsText(s), stunden ? QStringLiteral("Bereit") : QStringLiteral("Nicht stoeren"));
    }

    // WHEN a number the line refuses is dialled THEN it stays in the field for the user to
    // correct; a number that is placed empties it.
    void refusedNumberStaysInTheDialField_data()
    {
        QTest::addColumn<QString>("getippt");
        QTest::addColumn<bool>("gewaehlt");
        QTest::newRow("placed") << "030 7654321" << true;
        QTest::newRow("letters refused") << "030 76a4321" << false;
    }

    void refusedNumberStaysInTheDialField()
    {
        QFETCH(QString, getippt);
        QFETCH(bool, gewaehlt);
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        QLineEdit *feld = dialField(s);
        feld->setFocus();
        QTest::keyClicks(feld, getippt);
        QTest::keyClick(feld, Qt::Key_Return);
        QCOMPARE(s.phone->calls().size(), gewaehlt ? 1 : 0);
        QCOMPARE(feld->text(), gewaehlt ? QString() : getippt);
        QCOMPARE(s.view().waehlfeld(), gewaehlt ? QString() : getippt);
    }

    // WHEN Backspace is pressed on the phone screen THEN one character as a reader sees it
    // goes, however many code units it has.
    void backspaceRemovesOneCharacter_data()
    {
        QTest::addColumn<QString>("vorher");
        QTest::addColumn<QString>("nachher");
        // clang-format off
        QTest::newRow("digit") << "0301" << "030";
        // clang-format on
        QTest::newRow("emoji outside the basic plane") << QString("030\U0001F600") << "030";
        QTest::newRow("emoji with skin tone") << QString("030\U0001F44D\U0001F3FD") << "030";
        QTest::newRow("letter with combining mark") << QString("030e\u0301") << "030";
        QTest::newRow("flag of two regional indicators") << QString("030\U0001F1E9\U0001F1EA") << "030";
    }

    void backspaceRemovesOneCharacter()
    {
        QFETCH(QString, vorher);
        QFETCH(QString, nachher);
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        s.view().setWaehlfeld(vorher);
        auto *screen = s.window->findChild<QWidget *>(QStringLiteral("phoneScreen"));
        screen->setFocus();
        QTest::keyClick(screen, Qt::Key_Backspace);
        QCOMPARE(s.view().waehlfeld(), nachher);
        // The delete button beside the field does the same.
        s.view().setWaehlfeld(vorher);
        s.window->findChild<QAbstractButton *>(QStringLiteral("zeichenLoeschen"))->click();
        QCOMPARE(s.view().waehlfeld(), nachher);
    }

    // WHEN a text with invisible control or format characters is pasted or handed over
    // THEN the field shows it as it will be dialled.
    void dialFieldShowsWhatIsDialled_data()
    {
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<QString>("angezeigt");
        QTest::newRow("right-to-left override") << QString("\u202E0301234") << "0301234";
        QTest::newRow("zero-width space inside") << QString("030\u200B1234") << "0301234";
        QTest::newRow("tab and bell") << QString("030\t12\a34") << "0301234";
        // clang-format off
        QTest::newRow("plain") << "+49 30 1234" << "+49 30 1234";
        // clang-format on
    }

    void dialFieldShowsWhatIsDialled()
    {
        QFETCH(QString, eingabe);
        QFETCH(QString, angezeigt);
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        dialField(s)->setText(eingabe);
        QCOMPARE(dialField(s)->text(), angezeigt);
        QCOMPARE(s.view().waehlfeld(), angezeigt);
        s.view().setWaehlfeld(QString());
        s.view().setWaehlfeld(eingabe);
        QCOMPARE(dialField(s)->text(), angezeigt);
    }

    // WHEN a call rings and the numeric keypad's Enter is pressed THEN the call is answered,
    // as with Return.
    void keypadEnterAnswers()
    {
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        s.klingelt();
        QTRY_VERIFY(s.window->findChild<QWidget *>(QStringLiteral("annehmen"))->isVisible());
        s.rig.engine.clearCalls();
        QTest::keyClick(s.window.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(s.rig.engine.count("ksip_call_answer"), 1);
    }

    // WHEN the window is about to show THEN the call screen is not built yet, so that it
    // costs the first frame nothing; WHEN the first frame is up THEN it is built, before any
    // call, so that the first call does not wait for it.
    void callScreenBuiltAfterTheFirstFrame()
    {
        WindowRig s;
        QVERIFY(s.startSignedIn());
        QCoreApplication::processEvents();
        QCOMPARE(s.callScreen(), nullptr);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTRY_VERIFY(s.callScreen());
        QVERIFY(!s.callScreen()->isVisible());
    }

    // WHEN the first call starts and the last one ends THEN the call area fades between the
    // idle content and the call screen, and stands on the new page afterwards.
    void callAreaFades()
    {
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        auto *bereich = s.window->findChild<GespraechsBereich *>();
        QCOMPARE(bereich->einblendend(), nullptr);
        const qint32 id = s.rig.connectedOutgoing("0301234");
        QCOMPARE(bereich->einblendend(), s.callScreen());
        QTRY_COMPARE(bereich->einblendend(), nullptr);
        QVERIFY(s.callScreen()->isVisible());
        QCOMPARE(s.callScreen()->graphicsEffect(), nullptr);
        s.rig.raise(stateJson(id, "DISCONNECTED", false, 200, "OK", "<sip:0301234@sip.example.org>"));
        QVERIFY(bereich->einblendend());
        QVERIFY(!s.callScreen()->isVisible());
        QTRY_COMPARE(bereich->einblendend(), nullptr);
    }

    // WHEN the first call starts and the last one ends THEN every frame of the fades (the call
    // area, the dial column) shows what the faded widgets show under an opacity effect of the
    // same strength, at both window sizes, light and dark.
    void fadesLookLikeOpacity_data()
    {
        QTest::addColumn<Groesse>("groesse");
        QTest::addColumn<bool>("dunkel");
        for (const bool dunkel : {false, true}) {
            QTest::addRow("minimum %s", dunkel ? "dunkel" : "hell") << Groesse::Minimum << dunkel;
            QTest::addRow("1120x780 %s", dunkel ? "dunkel" : "hell") << Groesse::Standard << dunkel;
        }
    }

    void fadesLookLikeOpacity()
    {
        QFETCH(Groesse, groesse);
        QFETCH(bool, dunkel);
        kavorotest::setzeErscheinung(dunkel);
        WindowRig s;
        QVERIFY(s.startSignedIn());
        setzeGroesse(*s.window, groesse);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        FrameDriver frames;
        const auto vergleicheFrames = [&](const char *wann) {
            int verglichen = 0;
            for (int frame = 0; frame < 20; ++frame) {
                const QList<Schleier *> schleier = s.window->findChildren<Schleier *>();
                if (schleier.isEmpty()) break;
                const QImage gezeigt = s.window->grab().toImage();
                for (Schleier *x : schleier) {
                    if (!x->isVisible()) continue;
                    x->hide();
                    auto *effekt = new QGraphicsOpacityEffect;
                    effekt->setOpacity(x->deckkraft());
                    x->ziel()->setGraphicsEffect(effekt);
                }
                const QImage erwartet = s.window->grab().toImage();
                for (Schleier *x : schleier) {
                    if (!x->ziel()->graphicsEffect()) continue;
                    x->ziel()->setGraphicsEffect(nullptr);
                    x->show();
                }
                const QString abweichung = kavorotest::ersteAbweichung(gezeigt, erwartet, 2);
                QVERIFY2(abweichung.isEmpty(),
                         qPrintable(QStringLiteral("%1, frame %2: %3").arg(wann).arg(frame).arg(abweichung)));
                ++verglichen;
                frames.frame();
            }
            QVERIFY2(verglichen > 3, wann);
            QVERIFY(s.window->findChildren<Schleier *>().isEmpty());
        };
        const qint32 id = s.rig.connectedOutgoing("0301234");
        vergleicheFrames("Anruf beginnt");
        s.rig.raise(stateJson(id, "DISCONNECTED", false, 200, "OK", "<sip:0301234@sip.example.org>"));
        vergleicheFrames("Anruf endet");
        kavorotest::setzeErscheinung(false);
    }

    // WHEN the first call starts THEN the call card widens only as the dial column gives
    // way, and never again after the column has gone.
    void callCardDoesNotJumpWhenACallStarts_data()
    {
        QTest::addColumn<Groesse>("groesse");
        QTest::newRow("minimum") << Groesse::Minimum;
        QTest::newRow("1120x780") << Groesse::Standard;
    }

    void callCardDoesNotJumpWhenACallStarts()
    {
        QFETCH(Groesse, groesse);
        WindowRig s;
        QVERIFY(s.startSignedIn());
        setzeGroesse(*s.window, groesse);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        FrameDriver frames;
        s.rig.connectedOutgoing("0301234");
        auto *karte = s.window->findChild<QWidget *>(QStringLiteral("gespraechKarte"));
        auto *rahmen = s.window->findChild<QWidget *>(QStringLiteral("waehlspaltenRahmen"));
        QList<int> breiten;
        for (int frame = 0; frame < 200 && rahmen->width() != 0; ++frame) {
            breiten.append(karte->width());
            frames.frame();
        }
        QCOMPARE(rahmen->width(), 0);
        breiten.append(karte->width());
        // A while after the column has gone.
        for (int frame = 0; frame < 10; ++frame) frames.frame();
        const int amEnde = karte->width();
        // The card was seen while the column gave way.
        QVERIFY(breiten.size() > 2);
        QVERIFY(breiten.first() < amEnde);
        for (int i = 1; i < breiten.size(); ++i)
            QVERIFY2(breiten.at(i) >= breiten.at(i - 1), qPrintable(QString::number(i)));
        QVERIFY2(amEnde == breiten.last(), qPrintable(QStringLiteral("%1 then %2").arg(breiten.last()).arg(amEnde)));
    }

    // WHEN the status line changes between the timer and a text THEN nothing in the card
    // moves.
    void statusLineKeepsItsHeight()
    {
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        const qint32 id = s.rig.connectedOutgoing("0301234");
        QTRY_COMPARE(s.window->findChild<GespraechsBereich *>()->einblendend(), nullptr);
        // The dial column slides away beside the fade, on its own time: the card stands
        // still only once the column has gone and the layout has followed.
        QTRY_COMPARE(s.window->findChild<QWidget *>(QStringLiteral("waehlspaltenRahmen"))->width(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *buttons = s.window->findChild<QWidget *>(QStringLiteral("gespraechTasten"));
        const QPoint vorher = buttons->mapTo(s.window.get(), QPoint());
        QVERIFY(s.window->findChild<QWidget *>(QStringLiteral("gespraechDauer"))->isVisible());
        s.phone->anrufe().setHold(id, true);
        s.rig.raise(mediaJson(id, true));
        QTRY_VERIFY(s.window->findChild<QWidget *>(QStringLiteral("gespraechStatus"))->isVisible());
        QCOMPARE(buttons->mapTo(s.window.get(), QPoint()), vorher);
    }

    // WHEN mute and hold change THEN assistive technology reads them as checked, and a click
    // that changed nothing does not leave them checked.
    void muteAndHoldReportTheirState()
    {
        WindowRig s;
        QVERIFY(s.startSignedIn());
        s.window->show();
        const qint32 id = s.rig.connectedOutgoing("0301234");
        auto *stumm = s.window->findChild<Rundtaste *>(QStringLiteral("stumm"));
        auto *halten = s.window->findChild<Rundtaste *>(QStringLiteral("halten"));
        const auto geprueft = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state().checked; };
        QVERIFY(QAccessible::queryAccessibleInterface(stumm)->state().checkable);
        QVERIFY(!geprueft(stumm));
        QVERIFY(!geprueft(halten));
        stumm->click();
        QVERIFY(s.phone->anrufe().currentCall()->muted);
        QVERIFY(geprueft(stumm));
        halten->click();
        s.rig.raise(mediaJson(id, true));
        QTRY_VERIFY(geprueft(halten));
        stumm->click();
        QVERIFY(!s.phone->anrufe().currentCall()->muted);
        QVERIFY(!geprueft(stumm));
    }

    // WHEN assistive technology reads the recent calls THEN each row is a list item as wide
    // as the panel shows it, a dialable row has a button "Zurueckrufen" of its own, and its
    // press action calls back; an anonymous caller's row has none.
    void recentCallsReadByAssistiveTechnology()
    {
        WindowRig s;
        QVERIFY(s.startWithData());
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        auto *liste = s.window->findChild<QAbstractItemView *>(QStringLiteral("anrufZeilen"));
        QVERIFY(liste);
        QAccessibleInterface *zugang = QAccessible::queryAccessibleInterface(liste);
        QCOMPARE(zugang->role(), QAccessible::List);
        QCOMPARE(zugang->childCount(), 3);
        const QRect panel(liste->viewport()->mapToGlobal(QPoint()), liste->viewport()->size());
        int knoepfe = 0;
        QAccessibleInterface *erikaKnopf = nullptr;
        for (int i = 0; i < zugang->childCount(); ++i) {
            QAccessibleInterface *zeile = zugang->child(i);
            QCOMPARE(zeile->role(), QAccessible::ListItem);
            QCOMPARE(zugang->indexOfChild(zeile), i);
            QVERIFY2(panel.contains(zeile->rect()), qPrintable(zeile->text(QAccessible::Name)));
            // As wide as the panel, less the list's spacing on either side.
            QVERIFY(zeile->rect().width() >= panel.width() - 2 * static_cast<QListView *>(liste)->spacing());
            const bool anonym = zeile->text(QAccessible::Name).startsWith(QStringLiteral("anonymous"));
            QVERIFY2(zeile->childCount() == (anonym ? 0 : 1), qPrintable(zeile->text(QAccessible::Name)));
            if (anonym) continue;
            QAccessibleInterface *knopf = zeile->child(0);
            QCOMPARE(knopf->role(), QAccessible::Button);
            QCOMPARE(knopf->text(QAccessible::Name), QStringLiteral("Zurueckrufen"));
            QCOMPARE(knopf->parent(), zeile);
            QVERIFY(zeile->rect().contains(knopf->rect()));
            QCOMPARE(zeile->childAt(knopf->rect().center().x(), knopf->rect().center().y()), knopf);
            QCOMPARE(knopf->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            ++knoepfe;
            if (zeile->text(QAccessible::Name).startsWith(QStringLiteral("Erika"))) erikaKnopf = knopf;
        }
        QCOMPARE(knoepfe, 2);
        QVERIFY(erikaKnopf);
        s.rig.engine.clearCalls();
        erikaKnopf->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(s.rig.engine.count("ksip_call_make"), 1);
        QVERIFY(s.rig.engine.callsOf("ksip_call_make")
                    .first()
                    .arguments.value(1)
                    .toString()
                    .startsWith(QStringLiteral("sip:+4930555011@")));
    }

    // WHEN the desktop's accent changes THEN the dial-job card's avatar follows it.
    void dialJobAvatarFollowsThePalette()
    {
        WindowRig s;
        QVERIFY(herstellen(s, Zustand::Waehlauftrag));
        auto *avatar = s.window->findChild<Avatar *>(QStringLiteral("waehlauftragAvatar"));
        QVERIFY(avatar);
        kavorotest::setzeErscheinung(kavorotest::Erscheinung::dunkelDunklerAkzent);
        QCOMPARE(avatar->farbe(), QColor(0x12, 0x60, 0x8A));
        kavorotest::setzeErscheinung(kavorotest::Erscheinung::hell);
        QCOMPARE(avatar->farbe(), kavorotest::hellePalette().color(QPalette::Highlight));
    }
};

QTEST_MAIN(TestWindowPhone)
#include "tst_window_phone.moc"
