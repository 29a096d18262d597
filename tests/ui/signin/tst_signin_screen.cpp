// The sign-in screen against the real phone and account on the fake service over HTTPS
// (scripted SIP engine, virtual time, a real keyring): pairing from the lock screen until
// the lock is no longer needed, a wrong password, Return per field, and the password field
// emptied when the screen goes.

#include "account_fixture.h"
#include "fake_pairing.h"
#include "keyring_home.h"
#include "../../core/signed_in_call_rig.h"

#include "service/zelvano_account.h"
#include "ui/signin/sign_in_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

namespace {

// The host's rule for the lock: no session, or busy without complete SIP settings.
bool needsSignIn(Softphone &phone)
{
    const ZelvanoAccount &account = phone.account();
    if (!account.isSignedIn()) return true;
    if (signin::istBeschaeftigt(account.phase())) return !phone.settings().isComplete();
    return false;
}

} // namespace

class TestSigninScreen : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    // WHEN a code is typed into the lock screen and approved in the dashboard THEN the
    // screen waits with a countdown, the phone becomes ready and the lock is no longer
    // needed; the lock never asks to be closed and the code field ends empty.
    void pairingFromTheLockScreen()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        testsupport::FakePairing pairing(fixture.service(), rig.clock);
        Softphone &phone = buildOnService(rig, fixture);
        pairing.showCode("ANNA2345", "user-anna");

        SignInScreen lock(phone, true);
        QSignalSpy closeRequests(&lock, &SignInScreen::schliessenAngefragt);
        lock.resize(480, 560);
        lock.show();
        QVERIFY(needsSignIn(phone));
        QVERIFY(!lock.findChild<QPushButton *>("schliessen"));
        auto *code = lock.findChild<QLineEdit *>("kopplungscode");
        auto *codeButton = lock.findChild<QPushButton *>("codeKnopf");
        QVERIFY(code && codeButton);
        QVERIFY(!codeButton->isEnabled());

        QTest::keyClicks(code, "anna 2345");
        QVERIFY(codeButton->isEnabled());
        // Return in the code field submits once: the screen's default action does not fire too.
        QTest::keyClick(code, Qt::Key_Return);
        QCOMPARE(phone.account().phase(), ZelvanoPhase::signingIn());
        QCOMPARE(lock.anzeige().codeButton.text, QString("Code wird geprueft ..."));
        QTRY_VERIFY_WITH_TIMEOUT(lock.anzeige().wartet, 15000);
        QCOMPARE(pairing.submissions().size(), 1);
        auto *countdown = lock.findChild<QLabel *>("countdown");
        QTRY_COMPARE(countdown->text(), QString("Der Code gilt noch 5:00 Minuten."));
        rig.advance(std::chrono::milliseconds(1000));
        QCOMPARE(countdown->text(), QString("Der Code gilt noch 4:59 Minuten."));
        QVERIFY(!lock.kannSchliessen());

        pairing.approve("ANNA2345");
        // Virtual time runs only until the next poll has gone out: advancing it while the
        // sign-in's requests are under way on a slow machine would let the code expire or the
        // requests time out.
        const qsizetype pollsBefore = pairing.polls().size();
        QVERIFY(AccountFixture::waitUntil(
            [&] {
                if (pairing.polls().size() == pollsBefore) rig.advance(std::chrono::milliseconds(500));
                return phone.account().phase() == ZelvanoPhase::ready() && phone.settings().isComplete();
            },
            20000));
        QVERIFY(!needsSignIn(phone));
        QTRY_COMPARE(code->text(), QString());
        QCOMPARE(closeRequests.size(), 0);
        QVERIFY(lock.isVisible());
    }

    // WHEN the password is wrong THEN the account's text shows in the error line, the
    // typed values stay and the button is back; Return in "E-Mail" only moves the focus.
    void wrongPassword()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        Softphone &phone = buildOnService(rig, fixture);
        SignInScreen sheet(phone, false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        auto *toggle = sheet.findChild<QToolButton *>("aufklapper");
        auto *email = sheet.findChild<QLineEdit *>("email");
        auto *password = sheet.findChild<QLineEdit *>("passwort");
        auto *button = sheet.findChild<QPushButton *>("anmeldenKnopf");
        QVERIFY(!toggle->isChecked());
        QCOMPARE(sheet.focusWidget(), sheet.findChild<QLineEdit *>("kopplungscode"));
        toggle->click();
        email->setFocus();
        QTest::keyClicks(email, AccountFixture::kAnnaEmail);
        QTest::keyClick(email, Qt::Key_Return);
        QCOMPARE(phone.account().phase(), ZelvanoPhase::signedOut());
        QCOMPARE(sheet.focusWidget(), password);
        QVERIFY(!button->isEnabled());
        QTest::keyClicks(password, "falsch");
        QVERIFY(button->isEnabled());
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(phone.account().phase(), ZelvanoPhase::signingIn());
        QCOMPARE(sheet.anzeige().anmeldenButton, (signin::Beschriftung{"Anmeldung ...", true}));
        QVERIFY(!button->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(sheet.findChild<QWidget *>("fehler"), 15000);
        QCOMPARE(sheet.findChild<QWidget *>("fehler")->accessibleName(), QString("E-Mail oder Passwort ist falsch."));
        QCOMPARE(email->text(), QString(AccountFixture::kAnnaEmail));
        QCOMPARE(password->text(), QString("falsch"));
        QVERIFY(button->isEnabled());

        // The screen goes: the password with it. The account knows no e-mail address yet
        // (no session was ever held), so it comes back as new, focus in the code field.
        sheet.hide();
        QCOMPARE(password->text(), QString());
        sheet.show();
        QVERIFY(!toggle->isChecked());
        QCOMPARE(email->text(), QString());
        QTRY_COMPARE(sheet.focusWidget(), sheet.findChild<QLineEdit *>("kopplungscode"));
    }

    // WHEN the e-mail sign-in succeeds in the sheet THEN the sheet asks once to be closed
    // and the password field is empty.
    void sheetClosesOnceAfterSignIn()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        Softphone &phone = buildOnService(rig, fixture);
        SignInScreen sheet(phone, false);
        QSignalSpy closeRequests(&sheet, &SignInScreen::schliessenAngefragt);
        sheet.show();
        sheet.findChild<QToolButton *>("aufklapper")->click();
        sheet.findChild<QLineEdit *>("email")->setText(AccountFixture::kAnnaEmail);
        auto *password = sheet.findChild<QLineEdit *>("passwort");
        password->setText(AccountFixture::kAnnaPassword);
        auto *button = sheet.findChild<QPushButton *>("anmeldenKnopf");
        QTest::mouseClick(button, Qt::LeftButton);
        // Busy: neither Escape nor "Schliessen" closes it.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.findChild<QPushButton *>("schliessen")->isEnabled());
        QVERIFY(closeRequests.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.size(), 1, 15000);
        QVERIFY(phone.settings().isComplete());
        QTRY_COMPARE(password->text(), QString());
        AccountFixture::settle();
        QCOMPARE(closeRequests.size(), 1);

        // Shown again, the account's e-mail comes back with the fold-out open and the
        // focus in the password field.
        sheet.hide();
        sheet.show();
        QVERIFY(sheet.findChild<QToolButton *>("aufklapper")->isChecked());
        QCOMPARE(sheet.findChild<QLineEdit *>("email")->text(), QString(AccountFixture::kAnnaEmail));
        QTRY_COMPARE(sheet.focusWidget(), password);
    }
};

QTEST_MAIN(TestSigninScreen)
#include "tst_signin_screen.moc"
