// The call screen end to end: the real SIP engine registered at kamailio, a baresip phone
// as the other party, and every step after dialling done by clicking the screen's controls.

#include "../../core/softphone_e2e_rig.h"
#include "sip_phone_home.h"

#include "core/anrufe.h"
#include "ui/call/call_screen.h"
#include "ui/components/rundtaste.h"
#include "ui/components/waehltastatur.h"

#include <QLabel>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::Baresip;

class TestCallScreenE2e : public QObject {
    Q_OBJECT

    testsupport::SipPhoneHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }
    void cleanup() { testsupport::SipPhoneHome::stopSharedEngine(); }

    // WHEN Anna calls Bob (dialled from the phone screen) THEN the screen follows the call
    // to "Verbunden"; clicking "Halten" and "Fortsetzen" holds and resumes it at Bob's end,
    // the keypad's keys reach Bob as DTMF, and "Auflegen" ends the call at both ends.
    void callThroughTheScreen()
    {
        E2eRig s;
        QVERIFY2(s.start(), qPrintable(s.dump()));
        Baresip *bob = s.peer(kBob);
        QVERIFY(bob);
        CallScreen screen(*s.phone);
        screen.setClock(s.rig.clock);
        screen.resize(560, 760);
        screen.show();
        auto click = [&screen](const char *name) {
            auto *button = screen.findChild<QAbstractButton *>(name);
            QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
            button->click();
        };

        s.phone->anrufe().dial(kBob);
        QTRY_VERIFY2_WITH_TIMEOUT(s.isConfirmed(kBob), qPrintable(s.dump()), 15000);
        QVERIFY(!bob->waitEvent("CALL_ESTABLISHED").isEmpty());
        QVERIFY(!bob->waitEvent("CALL_RTPESTAB").isEmpty());
        QTRY_VERIFY(screen.findChild<QLabel *>("gespraechDauer")->isVisible());
        const qint32 id = s.callWith(kBob)->id;

        qsizetype mark = s.media.size();
        click("halten");
        QVERIFY2(s.waitMediaHold(id, true, mark), qPrintable(s.dump()));
        QCOMPARE(screen.findChild<QLabel *>("gespraechStatus")->text(), QStringLiteral("Gehalten"));
        QCOMPARE(screen.findChild<Rundtaste *>("halten")->titel(), QStringLiteral("Fortsetzen"));

        mark = s.media.size();
        click("halten");
        QVERIFY2(s.waitMediaHold(id, false, mark), qPrintable(s.dump()));
        QTRY_VERIFY(screen.findChild<QLabel *>("gespraechDauer")->isVisible());

        click("tasten");
        auto *keypad = screen.findChild<Waehltastatur *>("dtmfTastatur");
        QVERIFY(keypad->isVisible());
        for (const char *digit : {"4", "#"}) {
            keypad->tasteFuer(digit)->click();
            QCOMPARE(bob->waitEvent("CALL_DTMF_START").value("param").toString(), QString(digit));
        }

        click("auflegen");
        QVERIFY(!bob->waitEvent("CALL_CLOSED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.phone->calls().isEmpty(), 10000);
        QVERIFY(!screen.findChild<QWidget *>("gespraechKarte")->isVisible());
    }
};

QTEST_MAIN(TestCallScreenE2e)
#include "tst_call_screen_e2e.moc"
