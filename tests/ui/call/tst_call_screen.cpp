// The call screen on the real controller over a scripted engine: ringing and in-call
// controls with their keys, the second call row's swap and decline, the keypad's DTMF and
// its hiding when the current call changes, the running timer, the agent and forwarding
// menus, the audio menu and the number entry sheet.

#include "../../core/call_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "ui/call/flacher_knopf.h"
#include "ui/call/call_screen.h"
#include "ui/call/number_entry_sheet.h"
#include "ui/call/zweites_gespraech.h"
#include "ui/components/rundmenue.h"
#include "ui/components/rundtaste.h"
#include "ui/components/waehltastatur.h"

#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

namespace {

// A registered phone and the screen on it, shown in a window of its own.
struct ScreenRig {
    explicit ScreenRig(const QList<SipAudioDevice> &devices = {})
    {
        rig.engine.devices = devices;
        phone = &rig.start();
        screen = std::make_unique<CallScreen>(*phone);
        screen->setClock(rig.clock);
        screen->resize(560, 760);
        screen->show();
    }
    ~ScreenRig() { screen.reset(); }

    template <typename T = QWidget> T *child(const QString &name) const { return screen->findChild<T *>(name); }
    QString label(const QString &name) const { return child<QLabel>(name)->text(); }
    bool shown(const QString &name) const { return child(name)->isVisibleTo(screen.get()); }
    bool enabled(const QString &name) const { return child(name)->isEnabled(); }
    void click(const QString &name)
    {
        auto *button = child<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isVisible(), qPrintable(name));
        button->click();
        QCoreApplication::processEvents();
    }
    QList<int> idsOf(const QString &operation) const
    {
        QList<int> ids;
        for (const auto &call : rig.engine.callsOf(operation)) ids.append(call.arguments.value(0).toInt());
        return ids;
    }
    // One connected call held and a second one connected; the ids of (held, active).
    std::pair<qint32, qint32> heldAndActive()
    {
        const qint32 first = rig.connectedOutgoing("0301111");
        const qint32 second = rig.connectedOutgoing("0302222");
        rig.engine.clearCalls();
        return {first, second};
    }
    QStringList menuTexts(QMenu *menu) const
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? (a->text().isEmpty() ? QStringLiteral("--") : "[" + a->text() + "]")
                                     : (a->isChecked() ? "*" : "") + a->text());
        return out;
    }

    CallRig rig;
    Softphone *phone = nullptr;
    std::unique_ptr<CallScreen> screen;
};

} // namespace

class TestCallScreen : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    // WHEN a single call rings THEN the card shows the ringing look and controls, and Return
    // answers it; Escape declines it with 486.
    void ringingCall_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("Return answers") << int(Qt::Key_Return) << "ksip_call_answer" << 200;
        QTest::newRow("Escape declines") << int(Qt::Key_Escape) << "ksip_call_hangup" << 486;
    }

    void ringingCall()
    {
        QFETCH(int, key);
        QFETCH(QString, operation);
        QFETCH(int, status);
        ScreenRig s;
        QVERIFY(QTest::qWaitForWindowActive(s.screen.get()));
        s.rig.raise(incomingJson(40, "\"Max Mobil\" <sip:+4915112345678@sip.example.org>"));

        QCOMPARE(s.label("gespraechName"), QStringLiteral("Max Mobil"));
        QCOMPARE(s.label("gespraechNummer"), QStringLiteral("+49 15112345678"));
        QCOMPARE(s.label("gespraechStatus"), QStringLiteral("Eingehender Anruf"));
        QVERIFY(s.shown("klingelAbzeichen"));
        QVERIFY(s.shown("klingelTasten"));
        QVERIFY(!s.shown("gespraechTasten"));
        QVERIFY(!s.shown("zweitesGespraech"));
        QVERIFY(!s.shown("haltenUndAnnehmen"));
        // No published agent with a number: the agent menu is disabled.
        QVERIFY(!s.enabled("anAgent"));
        QCOMPARE(s.child<QWidget>("anMailbox")->toolTip(),
                 QStringLiteral("Anruf annehmen und sofort an die KI-Mailbox geben"));

        s.rig.engine.clearCalls();
        QTest::keyClick(s.screen->windowHandle(), Qt::Key(key));
        // A shortcut presses the button visibly: the click follows a moment later.
        QTRY_COMPARE(s.rig.engine.count(operation), 1);
        QCOMPARE(s.rig.engine.callsOf(operation).first().arguments, (QVariantList{40, status}));
    }

    // WHEN the call is connected THEN the timer runs instead of a status text; holding shows
    // "Gehalten" with the highlighted "Fortsetzen"; resuming brings the timer back; Escape
    // hangs up.
    void connectedCallTimerAndHold()
    {
        ScreenRig s;
        QVERIFY(QTest::qWaitForWindowActive(s.screen.get()));
        const qint32 id = s.rig.connectedOutgoing("0301234");
        QVERIFY(s.shown("gespraechTasten"));
        QVERIFY(s.shown("gespraechDauer"));
        QVERIFY(!s.shown("gespraechStatus"));
        QCOMPARE(s.label("gespraechDauer"), QStringLiteral("0:00"));
        s.rig.advance(std::chrono::seconds(65));
        QCOMPARE(s.label("gespraechDauer"), QStringLiteral("1:05"));

        s.click("halten");
        QCOMPARE(s.idsOf("ksip_call_hold"), QList<int>{id});
        QVERIFY(s.shown("gespraechStatus"));
        QCOMPARE(s.label("gespraechStatus"), QStringLiteral("Gehalten"));
        auto *halten = s.child<Rundtaste>("halten");
        QCOMPARE(halten->titel(), QStringLiteral("Fortsetzen"));
        QCOMPARE(halten->systemImage(), QStringLiteral("play.fill"));
        QVERIFY(halten->aktiv());

        s.click("halten");
        QCOMPARE(s.idsOf("ksip_call_unhold"), QList<int>{id});
        QVERIFY(s.shown("gespraechDauer"));
        s.rig.advance(std::chrono::seconds(60 * 60));
        QCOMPARE(s.label("gespraechDauer"), QStringLiteral("1:01:05"));

        s.click("stumm");
        QVERIFY(s.child<Rundtaste>("stumm")->aktiv());
        QCOMPARE(s.child<Rundtaste>("stumm")->systemImage(), QStringLiteral("mic.slash.fill"));

        s.rig.engine.clearCalls();
        QTest::keyClick(s.screen->windowHandle(), Qt::Key_Escape);
        QTRY_COMPARE(s.rig.engine.count("ksip_call_hangup"), 1);
        QCOMPARE(s.rig.engine.callsOf("ksip_call_hangup").value(0).arguments, (QVariantList{id, 200}));
    }

    // WHEN an outgoing call is being placed THEN only mute and hang-up act.
    void placingCallDisablesCallButtons()
    {
        ScreenRig s;
        s.phone->anrufe().dial("0301234");
        QCOMPARE(s.label("gespraechStatus"), QStringLiteral("Waehlen ..."));
        const qint32 id = s.phone->calls().first().id;
        s.rig.raise(stateJson(id, "EARLY", false, 180, "Ringing"));
        QCOMPARE(s.label("gespraechStatus"), QStringLiteral("Es klingelt ..."));
        for (const char *name : {"halten", "weiterleiten", "tasten", "neuerAnruf"})
            QVERIFY2(!s.enabled(name), qPrintable(name));
        for (const char *name : {"stumm", "auflegen", "audio"}) QVERIFY2(s.enabled(name), qPrintable(name));
        // A disabled button does nothing.
        s.rig.engine.clearCalls();
        s.child<QAbstractButton>("halten")->click();
        QCOMPARE(s.rig.engine.count("ksip_call_hold"), 0);
    }

    // WHEN "Makeln" is clicked THEN the active call is held and then the held one resumed,
    // both issued even when the first fails; the row then shows the other call.
    void swapIssuesBothHoldsInOrder_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("both succeed") << false;
        QTest::newRow("holding the active call fails") << true;
    }

    void swapIssuesBothHoldsInOrder()
    {
        QFETCH(bool, firstFails);
        ScreenRig s;
        const auto [held, active] = s.heldAndActive();
        QVERIFY(s.shown("zweitesGespraech"));
        QCOMPARE(s.screen->findChild<ZweitesGespraech *>()->call()->id, held);
        QCOMPARE(s.label("zweitesGespraechStatus"), QStringLiteral("Gehalten"));
        QVERIFY(s.enabled("makeln"));
        QVERIFY(s.enabled("verbinden"));
        QVERIFY(!s.shown("zweitesGespraechAblehnen"));
        // With an other call, forwarding the current one is not offered.
        QVERIFY(!s.enabled("weiterleiten"));

        if (firstFails) s.rig.engine.queueResult("ksip_call_hold", -1);
        s.click("makeln");
        QStringList ops;
        for (const auto &call : s.rig.engine.calls())
            if (call.operation.contains("hold")) ops << call.operation + ' ' + call.arguments.value(0).toString();
        QCOMPARE(ops, (QStringList{"ksip_call_hold " + QString::number(active),
                                   "ksip_call_unhold " + QString::number(held)}));
        if (!firstFails) {
            QCOMPARE(s.screen->findChild<ZweitesGespraech *>()->call()->id, active);
            QCOMPARE(s.label("zweitesGespraechName"), QStringLiteral("0302222"));
        } else {
            QVERIFY(s.rig.logLines().filter(QRegularExpression("^Halten fehlgeschlagen")).size() == 1);
        }
    }

    // WHEN a call is being set up beside a held call THEN "Makeln" and "Verbinden" are
    // shown but disabled.
    void swapDisabledWhileSettingUp()
    {
        ScreenRig s;
        s.rig.connectedOutgoing("0301111");
        s.phone->anrufe().dial("0302222");
        QVERIFY(s.shown("makeln"));
        QVERIFY(!s.enabled("makeln"));
        QVERIFY(!s.enabled("verbinden"));
        s.rig.engine.clearCalls();
        s.child<QAbstractButton>("makeln")->click();
        QCOMPARE(s.rig.engine.count("ksip_call_hold") + s.rig.engine.count("ksip_call_unhold"), 0);
    }

    // WHEN a second call rings during a connected call THEN the connected call stays in the
    // card, the row offers decline and answer, and decline hangs up the waiting call.
    void declineOnTheRowTargetsTheWaitingCall()
    {
        ScreenRig s;
        const qint32 id = s.rig.connectedOutgoing("0301234");
        s.rig.raise(incomingJson(40, "<sip:0309876@sip.example.org>"));
        QCOMPARE(s.phone->anrufe().currentCall()->id, id);
        QVERIFY(s.shown("gespraechTasten"));
        QCOMPARE(s.label("zweitesGespraechStatus"), QStringLiteral("Anklopfen"));
        QVERIFY(s.shown("zweitesGespraechAblehnen"));
        QVERIFY(!s.shown("makeln"));
        QVERIFY(!s.enabled("weiterleiten"));

        s.rig.engine.clearCalls();
        s.click("zweitesGespraechAblehnen");
        QCOMPARE(s.rig.engine.callsOf("ksip_call_hangup").value(0).arguments, (QVariantList{40, 486}));
    }

    // WHEN the ringing call is current while the other is held THEN its status reads
    // "Anklopfen" and "Halten + Annehmen" answers it.
    void waitingCallAsCurrent()
    {
        ScreenRig s;
        const qint32 id = s.rig.connectedOutgoing("0301234");
        s.phone->anrufe().setHold(id, true);
        s.rig.raise(incomingJson(40, "<sip:0309876@sip.example.org>"));
        QCOMPARE(s.phone->anrufe().currentCall()->id, 40);
        QCOMPARE(s.label("gespraechStatus"), QStringLiteral("Anklopfen"));
        QVERIFY(s.shown("haltenUndAnnehmen"));
        QCOMPARE(s.label("zweitesGespraechStatus"), QStringLiteral("Gehalten"));
        s.rig.engine.clearCalls();
        s.click("haltenUndAnnehmen");
        QCOMPARE(s.rig.engine.callsOf("ksip_call_answer").value(0).arguments, (QVariantList{40, 200}));
    }

    // WHEN the keypad is open THEN its keys send DTMF on the call; when another call becomes
    // current (swap) the keypad hides again.
    void keypadSendsDtmfAndHidesOnSwap()
    {
        ScreenRig s;
        const auto [held, active] = s.heldAndActive();
        s.click("tasten");
        QVERIFY(s.screen->showKeypad());
        QVERIFY(s.shown("dtmfTastatur"));
        QVERIFY(s.shown("zurueck"));
        QVERIFY(!s.shown("stumm"));
        QVERIFY(s.child<Rundtaste>("tasten")->aktiv());

        auto *keypad = s.child<Waehltastatur>("dtmfTastatur");
        for (const char *digit : {"5", "0", "#"}) keypad->tasteFuer(digit)->click();
        QStringList sent;
        for (const auto &call : s.rig.engine.callsOf("ksip_call_send_dtmf"))
            sent << call.arguments.value(0).toString() + ':' + call.arguments.value(1).toString();
        const QString a = QString::number(active);
        QCOMPARE(sent, (QStringList{a + ":5", a + ":0", a + ":#"}));

        s.click("makeln");
        QCOMPARE(s.phone->anrufe().currentCall()->id, held);
        QVERIFY(!s.screen->showKeypad());
        QVERIFY(!s.shown("dtmfTastatur"));
        QVERIFY(s.shown("stumm"));

        // "Zurueck" closes the keypad too.
        s.click("tasten");
        s.click("zurueck");
        QVERIFY(!s.shown("dtmfTastatur"));
    }

    // WHEN no published agent has a number THEN the forwarding menu holds only the number and
    // the mailbox, without a divider; the mailbox item forwards the call at once.
    void forwardMenuWithoutAgents()
    {
        ScreenRig s;
        const qint32 id = s.rig.connectedOutgoing("0301234");
        auto *menu = s.child<Rundmenue>("weiterleiten");
        QVERIFY(menu->isEnabled());
        menu->click();
        QCOMPARE(s.menuTexts(menu->menu()), (QStringList{"An Rufnummer ...", "An Mailbox"}));
        s.rig.engine.clearCalls();
        menu->menu()->actions().at(1)->trigger();
        menu->menu()->close();
        QCOMPARE(s.rig.engine.callsOf("ksip_call_transfer").value(0).arguments,
                 (QVariantList{id, "sip:voicemail@sip.example.org"}));
        QCOMPARE(s.label("gespraechStatus"), QStringLiteral("Wird weitergeleitet ..."));
        QVERIFY(!s.enabled("halten"));
        QVERIFY(!s.enabled("weiterleiten"));
    }

    // WHEN the audio button comes on screen THEN the engine's devices are read; the menu lists
    // them by direction after "Systemstandard", marks the stored names, and choosing sets them.
    void audioMenu()
    {
        const QList<SipAudioDevice> devices{
            {0, "Headset", "ALSA", 1, 2}, {1, "Lautsprecher", "ALSA", 0, 2}, {2, "Mikrofon", "ALSA", 1, 0}};
        ScreenRig s;
        s.phone->setPlaybackDeviceName(QStringLiteral("Lautsprecher"));
        s.rig.engine.setRunning(true);
        s.rig.engine.devices = devices;
        s.rig.connectedOutgoing("0301234");
        QCOMPARE(s.phone->audioDevices(), devices);

        auto *audio = s.child<Rundmenue>("audio");
        audio->click();
        QCOMPARE(s.menuTexts(audio->menu()), (QStringList{"[Ausgabe]", "Systemstandard", "Headset", "*Lautsprecher",
                                                          "[Mikrofon]", "*Systemstandard", "Headset", "Mikrofon"}));
        audio->menu()->actions().at(7)->trigger();
        QCOMPARE(s.phone->captureDeviceName(), std::optional<QString>("Mikrofon"));
        audio->menu()->close();
        audio->click();
        audio->menu()->actions().at(1)->trigger();
        audio->menu()->close();
        QCOMPARE(s.phone->playbackDeviceName(), std::nullopt);

        // Each opening fills the menu afresh; the sections' exclusive groups do not pile up.
        for (int i = 0; i < 5; ++i) {
            audio->click();
            audio->menu()->close();
        }
        QCOMPARE(audio->menu()->findChildren<QActionGroup *>().size(), 2);
        QCOMPARE(audio->menu()->actions().size(), 8);

        // With the engine stopped, a new appearance keeps the devices last read.
        s.rig.engine.setRunning(false);
        s.rig.engine.devices = {};
        s.click("tasten");
        s.click("zurueck");
        QCOMPARE(s.phone->audioDevices(), devices);
        s.rig.engine.setRunning(true);
    }

    // WHEN a number is entered in the "Neuer Anruf" sheet THEN only its dialable characters
    // are dialled, once, however often Return is pressed.
    void secondCallSheetSubmitsOnce()
    {
        ScreenRig s;
        s.rig.connectedOutgoing("0301234");
        s.click("neuerAnruf");
        NumberEntrySheet *sheet = s.screen->sheet();
        QVERIFY(sheet);
        QCOMPARE(s.screen->numberSheet(), std::optional<CallScreen::NumberSheet>(CallScreen::NumberSheet::secondCall));
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Zweiter Anruf"));
        auto *submit = sheet->findChild<QAbstractButton *>("absenden");
        QCOMPARE(submit->text(), QStringLiteral("Anrufen"));
        QVERIFY(!submit->isEnabled());

        auto *field = sheet->findChild<QLineEdit *>("nummernFeld");
        QTest::keyClicks(field, "+49 (30) 555-1");
        sheet->findChild<Waehltastatur *>()->tasteFuer("0")->click();
        QCOMPARE(field->text(), QStringLiteral("+49 (30) 555-10"));
        QVERIFY(submit->isEnabled());
        s.rig.engine.clearCalls();
        QPointer<NumberEntrySheet> guard(sheet);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
        if (guard) QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
        QCOMPARE(s.rig.engine.count("ksip_call_make"), 1);
        QCOMPARE(s.rig.engine.callsOf("ksip_call_make").first().arguments.value(1).toString(),
                 QStringLiteral("sip:+493055510@sip.example.org"));
        QTRY_VERIFY(!guard);
        QCOMPARE(s.screen->numberSheet(), std::nullopt);
    }

    // WHEN "Makeln" or "Verbinden" (the flat buttons, as a sheet's "Abbrechen") gets focus
    // THEN the ring shows only when the focus came from the keyboard, not after a click.
    void flatButtonsRingOnlyForKeyboardFocus()
    {
        ScreenRig s;
        s.heldAndActive();
        QVERIFY(QTest::qWaitForWindowActive(s.screen.get()));
        for (const QString name : {QStringLiteral("makeln"), QStringLiteral("verbinden")}) {
            auto *knopf = s.child<FlacherKnopf>(name);
            QVERIFY2(knopf, qPrintable(name));
            // A press gives the button focus the way a click does.
            QTest::mousePress(knopf, Qt::LeftButton);
            QVERIFY(knopf->hasFocus());
            QTest::mouseRelease(knopf, Qt::LeftButton, {}, QPoint(-5, -5));
            QVERIFY(!knopf->zeigtFokusring());
            knopf->clearFocus();
            knopf->setFocus(Qt::TabFocusReason);
            QVERIFY(knopf->hasFocus());
            QVERIFY(knopf->zeigtFokusring());
            knopf->clearFocus();
            QVERIFY(!knopf->zeigtFokusring());
        }
    }

    // WHEN the call a number sheet was opened for ends (the far end hangs up, or the user
    // hangs up the other call's way) THEN the sheet closes and can no longer place or
    // transfer anything.
    void sheetClosesWhenItsCallEnds_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<bool>("zweiAnrufe");
        QTest::newRow("new call, last call ends") << false << false;
        QTest::newRow("transfer, last call ends") << true << false;
        QTest::newRow("transfer, the current of two calls ends") << true << true;
    }

    void sheetClosesWhenItsCallEnds()
    {
        QFETCH(bool, transfer);
        QFETCH(bool, zweiAnrufe);
        ScreenRig s;
        if (zweiAnrufe) s.rig.connectedOutgoing("0301111");
        const qint32 id = s.rig.connectedOutgoing("0302222");
        s.screen->openNumberSheet(transfer ? CallScreen::NumberSheet::transfer : CallScreen::NumberSheet::secondCall);
        QPointer<NumberEntrySheet> sheet = s.screen->sheet();
        QVERIFY(sheet);
        sheet->setNumber(QStringLiteral("0305555"));
        QVERIFY(QTest::qWaitForWindowActive(sheet));

        s.rig.raise(stateJson(id, "DISCONNECTED", false, 200, "OK", "<sip:0302222@sip.example.org>"));
        QTRY_VERIFY(!sheet);
        QCOMPARE(s.screen->numberSheet(), std::nullopt);
        QCOMPARE(s.screen->sheet(), nullptr);
        QCOMPARE(s.phone->calls().size(), zweiAnrufe ? 1 : 0);
        s.rig.engine.clearCalls();
        QCoreApplication::processEvents();
        QCOMPARE(s.rig.engine.count("ksip_call_make"), 0);
        QCOMPARE(s.rig.engine.count("ksip_call_transfer"), 0);
    }

    // WHEN the transfer sheet holds only a name, or is cancelled THEN nothing is transferred.
    void transferSheetNeedsADialableNumber_data()
    {
        QTest::addColumn<QString>("typed");
        // clang-format off
        QTest::addColumn<QString>("transferredTo");  // empty: nothing
        QTest::newRow("a name alone") << "Erika" << "";
        QTest::newRow("cancelled with Escape") << "0305555" << "";
        QTest::newRow("a number") << "0305 555" << "sip:0305555@sip.example.org";
        // clang-format on
    }

    void transferSheetNeedsADialableNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, transferredTo);
        ScreenRig s;
        const qint32 id = s.rig.connectedOutgoing("0301234");
        auto *menu = s.child<Rundmenue>("weiterleiten");
        menu->click();
        menu->menu()->actions().at(0)->trigger();
        menu->menu()->close();
        QPointer<NumberEntrySheet> sheet = s.screen->sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Weiterleiten an"));
        QCOMPARE(sheet->findChild<QAbstractButton *>("absenden")->text(), QStringLiteral("Weiterleiten"));
        auto *field = sheet->findChild<QLineEdit *>("nummernFeld");
        QTest::keyClicks(field, typed);
        s.rig.engine.clearCalls();
        const bool cancel = QString(QTest::currentDataTag()).contains("Escape");
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(sheet->windowHandle(), cancel ? Qt::Key_Escape : Qt::Key_Return);
        // The sheet's keys never reach the call behind it.
        QCOMPARE(s.rig.engine.count("ksip_call_hangup"), 0);
        if (transferredTo.isEmpty()) {
            QCOMPARE(s.rig.engine.count("ksip_call_transfer"), 0);
            QCOMPARE(bool(sheet), !cancel);
        } else {
            QCOMPARE(s.rig.engine.callsOf("ksip_call_transfer").value(0).arguments, (QVariantList{id, transferredTo}));
            QTRY_VERIFY(!sheet);
        }
        if (sheet) sheet->reject();
        QTRY_COMPARE(s.screen->numberSheet(), std::nullopt);
    }
};

QTEST_MAIN(TestCallScreen)
#include "tst_call_screen.moc"
