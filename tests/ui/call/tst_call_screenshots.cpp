// Screenshots of the call screen for the eye, light and dark: a ringing call, a connected
// call with the keypad, a held call, two calls, and the transfer sheet.

#include "../../core/call_rig.h"
#include "keyring_home.h"
#include "screenshots.h"

#include "core/anrufe.h"
#include "ui/call/call_screen.h"
#include "ui/call/number_entry_sheet.h"
#include "ui/components/rundmenue.h"

#include <QLineEdit>
#include <QMenu>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

// Saves pictures of the call screen in several call states; besides the saving itself, just the
// keypad and the transfer sheet are checked to be there. Each picture gets a Bild of its own and
// drives the calls through its rig or phone, so no call carries over into the next one. The shared
// home_ is started once, before the first Bild is built.
class TestCallScreenshots : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

    // The screen is built on the phone that rig.start() hands out as a reference, so rig stands
    // before screen and the destructor drops the screen while the rig still lives.
    struct Bild {
        CallRig rig;
        Softphone *phone = nullptr;
        std::unique_ptr<CallScreen> screen;
        Bild()
        {
            phone = &rig.start();
            screen = std::make_unique<CallScreen>(*phone);
            screen->setClock(rig.clock);
            screen->resize(600, 820);
        }
        ~Bild() { screen.reset(); }
    };

private slots:
    void initTestCase()
    {
        // The default reaches only QLocale objects made afterwards, so it is set before any screen
        // is built.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void ringing()
    {
        Bild b;
        b.rig.raise(incomingJson(40, "\"Max Mobil\" <sip:+4915112345678@sip.example.org>"));
        QVERIFY(kavorotest::saveScreenshots(*b.screen, "call-klingelt"));
    }

    void connectedWithKeypad()
    {
        Bild b;
        b.rig.connectedOutgoing("0301234");
        b.rig.advance(std::chrono::seconds(83));
        b.screen->findChild<QAbstractButton *>("tasten")->click();
        // click() emits its signal before it returns, so the keypad can be checked at once.
        // Without this check a picture lacking the keypad would still be saved under this name.
        QVERIFY(b.screen->showKeypad());
        QVERIFY(kavorotest::saveScreenshots(*b.screen, "call-verbunden-tasten"));
    }

    void held()
    {
        Bild b;
        const qint32 id = b.rig.connectedOutgoing("030123456");
        b.phone->anrufe().toggleMute();
        b.phone->anrufe().setHold(id, true);
        QVERIFY(kavorotest::saveScreenshots(*b.screen, "call-gehalten"));
    }

    void twoCalls()
    {
        Bild b;
        b.rig.connectedOutgoing("0301111");
        b.rig.connectedOutgoing("0302222");
        b.rig.advance(std::chrono::seconds(12));
        QVERIFY(kavorotest::saveScreenshots(*b.screen, "call-zwei-gespraeche"));
    }

    void transferSheet()
    {
        Bild b;
        b.rig.connectedOutgoing("0301234");
        b.screen->openNumberSheet(CallScreen::NumberSheet::transfer);
        NumberEntrySheet *sheet = b.screen->sheet();
        QVERIFY(sheet);
        sheet->setNumber(QStringLiteral("0305 55"));
        QVERIFY(kavorotest::saveScreenshots(*sheet, "call-weiterleiten-an"));
        sheet->reject();
    }
};

QTEST_MAIN(TestCallScreenshots)
#include "tst_call_screenshots.moc"
