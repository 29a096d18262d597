// Screenshots of the call list screen: with day sections, and empty.

#include "keyring_home.h"
#include "screenshots.h"
#include "../../core/softphone_rig.h"

#include "ui/calllist/call_list_screen.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using Art = Anruflisteneintrag::Art;

// Saves the call list screen twice from one and the same object, first without calls and then with
// four calls spread over several days.
class TestCalllistScreenshots : public QObject {
    Q_OBJECT
    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void states()
    {
        SoftphoneRig rig;
        Softphone &phone = rig.build();
        CallListScreen screen(phone);
        screen.resize(760, 560);
        screen.show();
        QVERIFY(kavorotest::saveScreenshots(screen, "anrufe-leer"));

        // Taken from the rig's clock rather than the system's, so the entries lie at fixed
        // distances from the phone's own time.
        const QDateTime now = rig.clock.now();
        // The list is replaced while the screen is showing, so the second picture also depends on
        // the screen following the phone without being rebuilt.
        phone.setAnrufliste(
            {{QUuid::createUuid(), Art::Eingehend, "030123456", QString("Anna Berg"), now.addSecs(-60), 125},
             {QUuid::createUuid(), Art::Ausgehend, "0171555123", std::nullopt, now.addSecs(-3600), 12},
             {QUuid::createUuid(), Art::Abgewiesen, "anonymous", std::nullopt, now.addDays(-1), 0},
             {QUuid::createUuid(), Art::Verpasst, "+4989777", std::nullopt, now.addDays(-4), 0}});
        QVERIFY(kavorotest::saveScreenshots(screen, "anrufe-abschnitte"));
    }
};

QTEST_MAIN(TestCalllistScreenshots)
#include "tst_calllist_screenshots.moc"
