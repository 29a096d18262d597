// Screenshots of the sign-in screen: the lock, waiting for approval, an error.

#include "account_fixture.h"
#include "fake_pairing.h"
#include "keyring_home.h"
#include "screenshots.h"
#include "../../core/signed_in_call_rig.h"

#include "service/zelvano_account.h"
#include "ui/signin/sign_in_screen.h"

#include <QLineEdit>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

// Takes one phone through a pairing that ends in a refusal and saves a picture at three points:
// the untouched lock, the lock while it waits, and a sheet with the error. The steps build on each
// other, since waiting needs a submitted code and the error needs the refusal to arrive with a
// poll. Time is virtual and moves just when the test advances it.
class TestSigninScreenshots : public QObject {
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
        AccountFixture fixture(rig.keychain);
        testsupport::FakePairing pairing(fixture.service(), rig.clock);
        Softphone &phone = buildOnService(rig, fixture);
        pairing.showCode("ANNA2345", "user-anna");
        SignInScreen lock(phone, true);
        lock.resize(560, 620);
        lock.show();
        QVERIFY(kavorotest::saveScreenshots(lock, "anmelden-sperre"));

        lock.findChild<QLineEdit *>("kopplungscode")->setText("ANNA-2345");
        QTest::keyClick(lock.findChild<QLineEdit *>("kopplungscode"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(lock.anzeige().wartet, 15000);
        // Five virtual seconds move the countdown off its starting value, from 5:00 to 4:55.
        rig.advance(std::chrono::milliseconds(5000));
        QVERIFY(kavorotest::saveScreenshots(lock, "anmelden-warten"));

        pairing.deny("ANNA2345");
        // Only until the next poll: on a slow machine the code would otherwise expire first.
        const qsizetype pollsBefore = pairing.polls().size();
        QVERIFY(AccountFixture::waitUntil(
            [&] {
                if (pairing.polls().size() == pollsBefore) rig.advance(std::chrono::milliseconds(500));
                return phone.account().signInError().has_value();
            },
            20000));
        // This second screen is built on the same phone after the refusal, so it has to pick up
        // the error already held by the account.
        SignInScreen sheet(phone, false);
        sheet.resize(520, 620);
        sheet.show();
        QVERIFY(kavorotest::saveScreenshots(sheet, "anmelden-fehler"));
    }
};

QTEST_MAIN(TestSigninScreenshots)
#include "tst_signin_screenshots.moc"
