// The Softphone following the service account: the call list goes with the session
// (never because the keyring could not be read), provisioned credentials register, a
// refused registration asks the account to provision again, and the managers follow the
// user's extension. The account runs against the fake service over HTTPS with its
// session in a real keyring; the SIP engine is scripted.

#include "account_fixture.h"
#include "keyring_home.h"
#include "signed_in_call_rig.h"

#include "domain/anruflisteneintrag.h"
#include "features/kontaktbuch.h"
#include "features/praesenz_manager.h"
#include "platform/app_paths.h"
#include "service/zelvano_account.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

namespace {

const QUuid kFirst = QUuid::createUuid();
const QUuid kSecond = QUuid::createUuid();

QList<Anruflisteneintrag> someCalls()
{
    return {Anruflisteneintrag{kFirst, Anruflisteneintrag::Art::Eingehend, "030123", QString("Anna"),
                               QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC), 61},
            Anruflisteneintrag{kSecond, Anruflisteneintrag::Art::Verpasst, "0171555", std::nullopt,
                               QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC), 0}};
}

QList<QUuid> ids(const QList<Anruflisteneintrag> &liste)
{
    QList<QUuid> out;
    for (const Anruflisteneintrag &eintrag : liste) out.append(eintrag.id);
    return out;
}

bool callListFileExists()
{
    return QFile::exists(Anruflisteneintrag::speicherort());
}

} // namespace

class TestSoftphoneSession : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

    // The rows of a test run once with a session and once without.
    static void signedInOrOut()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    void cleanup()
    {
        if (home_.keyring.isLocked()) QVERIFY(home_.keyring.unlock());
    }

    // WHEN the phone starts THEN a call list without a session behind it is emptied and
    // its file deleted; a keyring that cannot be read is no reason to delete anything.
    void callListAtStart_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("keyringLocked");
        QTest::addColumn<bool>("listKept");
        QTest::newRow("signed out") << false << false << false;
        QTest::newRow("signed in") << true << false << true;
        QTest::newRow("signed in, keyring locked") << true << true << true;
        QTest::newRow("signed out, keyring locked") << false << true << true;
    }

    void callListAtStart()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, keyringLocked);
        QFETCH(bool, listKept);

        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        if (signedIn) QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(someCalls());
        QVERIFY(callListFileExists());
        if (keyringLocked) QVERIFY(home_.keyring.lock());

        Softphone &phone = buildOnService(rig, fixture);
        QCOMPARE(ids(phone.anrufliste()), listKept ? ids(someCalls()) : QList<QUuid>{});
        QCOMPARE(callListFileExists(), listKept);
        if (keyringLocked) {
            QVERIFY(phone.account().storedSessionUnreadable());
            QVERIFY(home_.keyring.unlock());
            bool failed = false;
            QCOMPARE(fixture.storedSession(&failed).has_value(), signedIn);
            QVERIFY(!failed);
        }
    }

    // WHEN the call list is read ahead of the start (as the shell does before building the
    // window) THEN it is there before the start, and the start keeps it instead of reading the
    // file again; without a session the start still empties it and removes the file.
    void callListReadAhead_data() { signedInOrOut(); }

    void callListReadAhead()
    {
        QFETCH(bool, signedIn);
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        if (signedIn) QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(someCalls());
        QList<QUuid> vorDemStart;
        rig.beforeStart = [&vorDemStart](Softphone &phone) {
            phone.readAhead();
            vorDemStart = ids(phone.anrufliste());
            // Written past the phone: not read again by the start.
            Anruflisteneintrag::speichern(someCalls().mid(0, 1));
        };
        Softphone &phone = buildOnService(rig, fixture);
        QCOMPARE(vorDemStart, ids(someCalls()));
        QCOMPARE(ids(phone.anrufliste()), signedIn ? ids(someCalls()) : QList<QUuid>{});
        QCOMPARE(callListFileExists(), signedIn);
    }

    // WHEN the keyring opens again THEN the start hook reads the session anew, and only
    // then does a missing session empty the call list.
    void keyringOpensLater_data() { signedInOrOut(); }

    void keyringOpensLater()
    {
        QFETCH(bool, signedIn);
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        if (signedIn) QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(someCalls());
        QVERIFY(home_.keyring.lock());
        Softphone &phone = buildOnService(rig, fixture);
        QCOMPARE(phone.anrufliste().size(), 2);

        QVERIFY(home_.keyring.unlock());
        phone.account().handleAppStart();
        QCOMPARE(phone.account().isSignedIn(), signedIn);
        QCOMPARE(phone.anrufliste().size(), signedIn ? 2 : 0);
        QCOMPARE(callListFileExists(), signedIn);
    }

    // Signing out empties the call list; a renewed session of the same user does not,
    // another user signing in does.
    void sessionChanges()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(someCalls());
        Softphone &phone = buildOnService(rig, fixture);
        ZelvanoAccount &account = phone.account();
        const ZelvanoSession anna = *account.session();

        ZelvanoSession renewed = anna;
        renewed.accessToken += "-neu";
        account.storeSession(renewed);
        QCOMPARE(ids(phone.anrufliste()), ids(someCalls()));
        QVERIFY(callListFileExists());

        ZelvanoSession bert = anna;
        bert.userId = "user-bert";
        bert.email = AccountFixture::kBertEmail;
        account.storeSession(bert);
        QVERIFY(phone.anrufliste().isEmpty());
        QVERIFY(!callListFileExists());

        Anruflisteneintrag::speichern(someCalls());
        phone.account().clearLocalSession(false);
        // The list in memory was empty already: the file stays as it is.
        QVERIFY(callListFileExists());
    }

    // WHEN the phone started while the keyring was locked (so the account cannot tell whose
    // data this computer holds) and another user then signs in THEN the first user's call
    // list and contacts cache are gone before anything of the new user is shown; the same
    // user signing in again keeps them.
    void anotherUserAfterUnreadableKeyring_data()
    {
        QTest::addColumn<bool>("sameUser");
        QTest::newRow("another user") << false;
        QTest::newRow("same user") << true;
    }

    void anotherUserAfterUnreadableKeyring()
    {
        QFETCH(bool, sameUser);
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        const QString anna = fixture.account().userId();
        Anruflisteneintrag::speichern(someCalls());
        buildOnService(rig, fixture);
        rig.phone.reset();
        rig.engine.setRunning(false);

        const QString annasContacts = Kontaktbuch::cacheFilePath(anna);
        QFile cache(annasContacts);
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write("{}");
        cache.close();

        QVERIFY(home_.keyring.lock());
        Softphone &phone = buildOnService(rig, fixture);
        QCOMPARE(phone.anrufliste().size(), 2);
        QVERIFY(home_.keyring.unlock());

        QSignalSpy listChanges(&phone, &Softphone::anruflisteChanged);
        bool listEmptyWhenSessionShown = false;
        connect(&phone.account(), &ZelvanoAccount::sessionChanged, &phone,
                [&] { listEmptyWhenSessionShown = phone.anrufliste().isEmpty(); });
        const QString email = sameUser ? AccountFixture::kAnnaEmail : AccountFixture::kBertEmail;
        const QString password = sameUser ? AccountFixture::kAnnaPassword : AccountFixture::kBertPassword;
        QVERIFY(AccountFixture::run([&](auto done) { phone.account().signIn(email, password, done); }));
        QVERIFY(phone.account().isSignedIn());
        QCOMPARE(phone.account().userId() == anna, sameUser);

        QCOMPARE(phone.anrufliste().size(), sameUser ? 2 : 0);
        QCOMPARE(callListFileExists(), sameUser);
        QCOMPARE(QFile::exists(annasContacts), sameUser);
        if (!sameUser) {
            QVERIFY(listEmptyWhenSessionShown);
            QCOMPARE(listChanges.size(), 1);
        }
    }

    void signOutEmptiesCallList()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(someCalls());
        Softphone &phone = buildOnService(rig, fixture);
        QSignalSpy changes(&phone, &Softphone::anruflisteChanged);
        phone.account().clearLocalSession(true);
        QVERIFY(phone.anrufliste().isEmpty());
        QVERIFY(!callListFileExists());
        QCOMPARE(changes.size(), 1);
    }

    // WHEN the phone starts with a session THEN this device is provisioned again, the
    // credentials are stored and registered, and the managers follow the extension.
    void provisionsAndRegistersAtStart()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        const int registrationsBefore = int(fixture.provisioning().registrations().size());
        Softphone &phone = buildOnService(rig, fixture);
        QSignalSpy managerChanges(&phone, &Softphone::changed);

        QVERIFY(AccountFixture::waitUntil([&] { return rig.engine.count("ksip_account_add") == 1; }));
        QCOMPARE(fixture.provisioning().registrations().size(), registrationsBefore + 1);
        const SipAccountConfig added = rig.engine.addedAccounts().first();
        QCOMPARE(added.user, QString("anna21"));
        QCOMPARE(added.password, QString("sip-pass-anna"));
        QCOMPARE(added.domain, QString("sip.zelvano.test"));
        QCOMPARE(phone.settings().source, SipSettingsSource::Zelvano);
        QCOMPARE(SipSettingsStore(*rig.defaults(), rig.keychain).load(), phone.settings());
        QVERIFY(texts(phone.log()).contains("Registriere anna21@sip.zelvano.test (TLS)"));

        QVERIFY(AccountFixture::waitUntil([&] { return phone.praesenz().nebenstelleId().has_value(); }));
        QCOMPARE(phone.praesenz().nebenstelleId(), std::optional<QString>("nst-user-anna"));
        QVERIFY(!managerChanges.isEmpty());
    }

    // A refused registration with provisioned credentials asks the account to provision
    // again (once the last provisioning is old enough).
    void refusedRegistrationProvisionsAgain()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Softphone &phone = buildOnService(rig, fixture);
        QVERIFY(AccountFixture::waitUntil([&] { return rig.engine.count("ksip_account_add") == 1; }));
        QVERIFY(AccountFixture::waitUntil([&] { return phone.account().phase().kind() == ZelvanoPhase::Kind::Ready; }));
        const qsizetype before = fixture.provisioning().registrations().size();

        // The service has issued new credentials meanwhile.
        fixture.provisioning().extension("user-anna").sip.insert("password", "sip-pass-neu");
        rig.clock.advance(std::chrono::seconds(121));
        rig.raise(regStateJson(0, false, 403, "Forbidden", "sip:anna21@sip.zelvano.test"));
        QCOMPARE(phone.registration(), RegistrationState::failed(403, "Forbidden"));
        QVERIFY(AccountFixture::waitUntil([&] { return fixture.provisioning().registrations().size() == before + 1; }));
        // The new credentials replace the account in the bridge.
        QVERIFY(AccountFixture::waitUntil([&] { return rig.engine.count("ksip_account_add") == 2; }));
        QCOMPARE(rig.engine.callsOf("ksip_account_remove").first().arguments, QVariantList{0});
        QCOMPARE(rig.engine.addedAccounts().last().password, QString("sip-pass-neu"));
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneSession)
#include "tst_softphone_session.moc"
