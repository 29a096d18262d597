// Screenshots of the settings screen: signed in and signed out.

#include "account_fixture.h"
#include "keyring_home.h"
#include "screenshots.h"
#include "../../core/signed_in_call_rig.h"

#include "service/zelvano_account.h"
#include "ui/settings/settings_screen.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

// Saves pictures of SettingsScreen in two states of one phone, first without a session and then
// with Anna signed in. The German locale and the keyring are set up before the phone is built.
class TestSettingsScreenshots : public QObject {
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
        Softphone &phone = buildOnService(rig, fixture);
        {
            // Its own block destroys this screen before the sign-in, so the second picture comes
            // from a newly built one.
            SettingsScreen screen(phone);
            screen.resize(720, 860);
            screen.show();
            QVERIFY(kavorotest::saveScreenshots(screen, "einstellungen-abgemeldet"));
        }
        QVERIFY(AccountFixture::run([&](auto done) {
            phone.account().signIn(AccountFixture::kAnnaEmail, AccountFixture::kAnnaPassword, done);
        }));
        // Waits for the status too, since the extension and device rows depend on it.
        QVERIFY(AccountFixture::waitUntil([&] { return phone.account().hasStatus(); }));
        SettingsScreen screen(phone);
        screen.resize(720, 980);
        screen.show();
        QVERIFY(kavorotest::saveScreenshots(screen, "einstellungen-angemeldet"));
    }
};

QTEST_MAIN(TestSettingsScreenshots)
#include "tst_settings_screenshots.moc"
