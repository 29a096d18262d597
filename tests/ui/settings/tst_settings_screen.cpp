// The settings screen on the real phone and account against the fake service: signing out
// only after the confirmation, and the account rows of a signed-in phone.

#include "account_fixture.h"
#include "keyring_home.h"
#include "../../core/signed_in_call_rig.h"

#include "service/zelvano_account.h"
#include "ui/settings/settings_screen.h"
#include "ui/components/formularabschnitt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

class TestSettingsScreen : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    // WHEN "Von Zelvano abmelden" is pressed THEN nothing happens until the confirmation's
    // destructive action; cancelling keeps the session; confirming signs out and the section
    // switches to "Mit Zelvano anmelden".
    void signOutOnlyAfterConfirming()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Softphone &phone = buildOnService(rig, fixture);
        QVERIFY(AccountFixture::waitUntil([&] { return phone.account().phase() == ZelvanoPhase::ready(); }));
        SettingsScreen screen(phone);
        screen.resize(700, 900);
        screen.show();
        QTRY_VERIFY(screen.findChild<Wertzeile *>("Nebenstelle"));
        QCOMPARE(screen.findChild<Wertzeile *>("Konto")->wert(), QString(AccountFixture::kAnnaEmail));
        QVERIFY(screen.findChild<Wertzeile *>("liblinphone"));
        QVERIFY(!screen.findChild<Wertzeile *>("pjproject"));

        auto *signOut = screen.findChild<QPushButton *>("vonZelvanoAbmelden");
        QVERIFY(signOut && signOut->isEnabled());
        QTest::mouseClick(signOut, Qt::LeftButton);
        auto *box = screen.findChild<QMessageBox *>("abmeldenBestaetigung");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Von Zelvano abmelden?"));
        AccountFixture::settle();
        QVERIFY(phone.account().isSignedIn());
        QTest::mouseClick(box->findChild<QPushButton *>("abbrechen"), Qt::LeftButton);
        AccountFixture::settle();
        QVERIFY(phone.account().isSignedIn());

        signOut = screen.findChild<QPushButton *>("vonZelvanoAbmelden");
        QTest::mouseClick(signOut, Qt::LeftButton);
        QTRY_VERIFY((box = screen.findChild<QMessageBox *>("abmeldenBestaetigung")) && box->isVisible());
        QTest::mouseClick(box->findChild<QPushButton *>("abmeldenUndEntfernen"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.account().isSignedIn(), 15000);
        QTRY_VERIFY(screen.findChild<QPushButton *>("mitZelvanoAnmelden"));
        QVERIFY(!screen.findChild<QPushButton *>("vonZelvanoAbmelden"));
    }

    // WHEN the registration and the account's status change while a user tabs through the
    // settings THEN the rows change their texts in place and the keyboard focus stays put.
    void focusSurvivesStateChanges()
    {
        SignedInCallRig s;
        QVERIFY(s.signInAndRegister());
        QVERIFY(AccountFixture::waitUntil(
            [&] { return s.phone->account().phase() == ZelvanoPhase::ready() && s.phone->account().status(); }));
        SettingsScreen screen(*s.phone);
        screen.resize(700, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.activateWindow();
        auto *abmelden = screen.findChild<QPushButton *>("vonZelvanoAbmelden");
        QVERIFY(abmelden);
        abmelden->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(abmelden->hasFocus());
        QPointer<Wertzeile> status = screen.findChild<Wertzeile *>("SIP-Status");
        QPointer<Wertzeile> konto = screen.findChild<Wertzeile *>("Konto");
        QVERIFY(status && konto);
        QCOMPARE(status->wert(), QString("Registriert"));

        s.rig.raise(regStateJson(0, false, 403, "Forbidden", "sip:anna21@sip.zelvano.test"));
        QCOMPARE(status->wert(), QString("Registrierung fehlgeschlagen (403 Forbidden)"));
        s.rig.raise(regStateJson(0, true, 200, "OK", "sip:anna21@sip.zelvano.test"));
        bool fertig = false;
        s.phone->account().refreshStatus([&] { fertig = true; });
        QVERIFY(AccountFixture::waitUntil([&] { return fertig; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(status && !status->isHidden());
        QCOMPARE(status->wert(), QString("Registriert"));
        QVERIFY(konto && !konto->isHidden());
        QCOMPARE(QApplication::focusWidget(), abmelden);
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
