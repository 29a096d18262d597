// The service account against the fake service over HTTPS, with its session in a real keyring
// (private D-Bus session): sign-in, provisioning and the SIP settings it yields, restart,
// start hooks, status, failures with their German texts, revocation by the service, a user
// switch, and sign-out.

#include "account_fixture.h"
#include "keyring.h"

#include "engine/sip_settings.h"
#include "platform/app_paths.h"
#include "platform/libsecret_store.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace kavoro;
using testsupport::AccountFixture;

using Setup = std::function<void(AccountFixture &)>;
// Lets a function travel through a QTest data column, which stores values as QVariant. Data
// functions only build these steps; the test function runs them on the fixture that init() made
// for that row.
Q_DECLARE_METATYPE(Setup)

namespace kavoro {
// QCOMPARE finds this overload by argument-dependent lookup, so it has to live in the namespace of
// the type. QTest frees the result with delete[], which is why it comes from qstrdup. A blocked
// phase prints as "blocked(reason)".
inline char *toString(const ZelvanoPhase &phase)
{
    // Indexed by the numeric value of the kind, so the names must stand in the order of the enum,
    // and a new kind needs its entry here.
    static const char *const kinds[] = {"wartetAufFreigabe", "blocked", "signedOut",     "signingIn",
                                        "provisioning",      "ready",   "sessionExpired"};
    return qstrdup(
        QStringLiteral("%1(%2)").arg(QLatin1String(kinds[int(phase.kind())]), phase.reason()).toUtf8().constData());
}
} // namespace kavoro

namespace {

// The general text expected both when provisioning answers 500 and when the revocation at sign-out
// answers 503.
const QString kUnavailable = QStringLiteral("Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.");

// The account's own lines, without the one-time device identifier line.
QStringList accountLines(const testsupport::AccountProbe &probe)
{
    // Filters a copy, so the probe keeps its full log. Whether the identifier line appears depends
    // on whether an earlier test already caused an identifier to be made; without the filter the
    // expected lists would depend on the test order.
    QStringList lines = probe.log;
    lines.removeAll(QStringLiteral("Zelvano: neue Geraete-ID erzeugt"));
    return lines;
}

// Builds a body such as {"error":"Kein Zugriff"}. The failure rows use it to show which answers
// have their text passed on to the user and which have it replaced.
QByteArray errorBody(const char *message)
{
    return QJsonDocument(QJsonObject{{"error", message}}).toJson(QJsonDocument::Compact);
}

// Password sign-ins use the same path, so the grant type in the query tells a renewal from a
// sign-in.
int refreshRequests(testsupport::FakeService &service)
{
    int count = 0;
    for (const auto &r : service.requests("/auth/v1/token"))
        if (r.query().queryItemValue("grant_type") == QLatin1String("refresh_token")) ++count;
    return count;
}

// What provisioning must deliver for the first test user. Tests compare the whole list of
// deliveries with this one value, so a second delivery fails as well as a wrong field.
SipSettings annasSettings()
{
    return SipSettings{"sip.zelvano.test", "edge.zelvano.test:5061", "anna21",
                       "sip-pass-anna",    SipTransport::Tls,        SipSettingsSource::Zelvano};
}

} // namespace

// env_ with its keyring lasts for the whole run, while f_ with service, account and probe is
// rebuilt for each test and data row. What a test leaves in the keyring is therefore seen by the
// next one unless init() or cleanup() removes it.
class TestAccount : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome env_;
    // Built on the keychain of env_, so it is declared after it and destroyed before it.
    std::unique_ptr<AccountFixture> f_;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInProvisionsThisDevice_data();
    void signInProvisionsThisDevice();
    void signInFailures_data();
    void signInFailures();
    void signInIgnoredWhileProvisioning();
    void provisioningFailures_data();
    void provisioningFailures();
    void restartRestoresSessionAndProvisionsAgain_data();
    void restartRestoresSessionAndProvisionsAgain();
    void startHookWaitsForTheCooldown();
    void storedSessionThatDoesNotDecodeIsKept();
    void lockedKeyringAtStartIsNotSignedOut();
    void sessionReadAheadRestoresLikeAStart_data();
    void sessionReadAheadRestoresLikeAStart();
    void renewedSessionRefusedByTheKeyringStaysInUse();
    void unreadableKeyringMintsNoDeviceIdentifier();
    void deviceIdentifierLookedUpAheadOfTheSignIn();
    void sipRegistrationFailureHook_data();
    void sipRegistrationFailureHook();
    void statusAndInactiveModule();
    void revocationByTheService();
    void secondRequestCancelsTheFirstProvisioning();
    void reprovisionIfStale();
    void tokenProvidersAreSentAndFollowed();
    void signInAsAnotherUserDropsThePreviousUser_data();
    void signInAsAnotherUserDropsThePreviousUser();
    void signOutRevokesDeviceAndForgetsSecrets();
    void signOutFailures_data();
    void signOutFailures();
};

// If this check fails, QTest runs none of the test functions.
void TestAccount::initTestCase()
{
    QVERIFY(env_.start());
}

// The stored session is deleted before the fixture is built, because an account reads it as it is
// constructed; a leftover would start the test signed in.
void TestAccount::init()
{
    keychainDelete(*env_.keychain, "zelvano.session");
    f_ = std::make_unique<AccountFixture>(*env_.keychain);
    QVERIFY(f_->service().isListening());
}

// The fixture goes first, so that no account is alive while its items are deleted. A test that
// failed midway may have left the keyring locked, and the deletions need it open. The device
// identifier is left alone here; the tests that plant one remove it themselves.
void TestAccount::cleanup()
{
    f_.reset();
    if (env_.keyring.isLocked()) QVERIFY(env_.keyring.unlock());
    keychainDelete(*env_.keychain, "zelvano.session");
    keychainDelete(*env_.keychain, "sip.password");
}

// The service must receive the bare address in both rows. Blanks and tabs are stripped, unlike the
// trailing line break in signInFailures_data(), which stays and makes the sign-in fail.
void TestAccount::signInProvisionsThisDevice_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("plain") << "anna@example.de";
    QTest::newRow("blanks and tabs around") << " \t anna@example.de  ";
}

// Follows one sign-in to its end and then checks each place it must have reached: phases, log,
// registration, SIP settings, status, keyring and probe.
void TestAccount::signInProvisionsThisDevice()
{
    QFETCH(QString, email);
    ZelvanoAccount &a = f_->account();
    auto &probe = f_->probe();
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());

    // True means that the attempt has finished, not that it succeeded: signInFailures() expects
    // true as well. The phase tells the outcome.
    QVERIFY(f_->signIn(email, AccountFixture::kAnnaPassword));

    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(f_->service().lastRequest("/auth/v1/token").json().value("email").toString(), QString("anna@example.de"));
    QCOMPARE(probe.phases,
             (QList<ZelvanoPhase>{ZelvanoPhase::signingIn(), ZelvanoPhase::provisioning(), ZelvanoPhase::ready()}));
    QCOMPARE(accountLines(probe),
             (QStringList{"Zelvano: angemeldet", "Zelvano: Nebenstelle 21 provisioniert (Anmeldung)"}));

    // The registration names this device.
    QCOMPARE(f_->provisioning().registrations().size(), 1);
    const QJsonObject body = f_->provisioning().registrations().first();
    QCOMPARE(body.value("geraete_id").toString(), a.geraeteId());
    // An identifier equal to its own lower-case form has no capitals; the next check holds because
    // QUuid::fromString gives a null id for text that is no UUID.
    QCOMPARE(a.geraeteId(), a.geraeteId().toLower());
    QVERIFY(!QUuid::fromString(a.geraeteId()).isNull());
    QCOMPARE(body.value("plattform").toString(), QString("linux"));
    QVERIFY2(body.value("geraete_name").toString().contains(" - Computer Linux "),
             qPrintable(body.value("geraete_name").toString()));
    QCOMPARE(body.value("app_version").toString(), DeviceIdentity::appVersion());
    // QJsonObject returns its keys sorted, hence the alphabetical list. It is complete: without
    // token providers no push_token or benachrichtigungs_token may be sent.
    QCOMPARE(body.keys(), (QStringList{"aktion", "app_version", "geraete_id", "geraete_name", "plattform"}));

    // The SIP settings reach the owner; the status follows.
    QCOMPARE(probe.sipSettings, QList<SipSettings>{annasSettings()});
    QCOMPARE(f_->provisioning().statusRequests().size(), 1);
    QVERIFY(a.status());
    QCOMPARE(a.nebenstelleId(), QString("nst-user-anna"));
    QCOMPARE(a.nebenstelle()->bezeichnung(), QString("Nebenstelle 21"));
    QCOMPARE(a.status()->geraete.size(), 1);
    QCOMPARE(a.status()->geraete.first().geraeteId, a.geraeteId());
    // The clock moves only when a test advances it, so the recorded time can be compared exactly.
    QCOMPARE(a.lastProvisionedAt(), std::optional<QDateTime>(f_->clock().now()));

    // The session is published and kept in the keyring.
    QVERIFY(a.isSignedIn());
    QCOMPARE(a.email(), QString("anna@example.de"));
    // Sessions live 3600 s here; the restart and renewal tests choose their time steps by this.
    QCOMPARE(a.session()->expiresAt, f_->clock().now().addSecs(3600));
    const std::optional<QByteArray> stored = f_->storedSession();
    QVERIFY(stored);
    QCOMPARE(ZelvanoSession::fromJson(*stored), a.session());
    QCOMPARE(probe.sessionChanges, (QList<std::optional<ZelvanoSession>>{a.session()}));
    // Neither the tokens nor the SIP password nor the user's password may show up in a log line.
    for (const QString &line : probe.log) {
        QVERIFY(!line.contains(a.session()->accessToken) && !line.contains(a.session()->refreshToken));
        QVERIFY(!line.contains("sip-pass-anna") && !line.contains(AccountFixture::kAnnaPassword));
    }
}

// The setup step runs before the sign-in, and text is the exact message the user must see
// afterwards.
void TestAccount::signInFailures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");

    // Rows that need no preparation still have to fill the column, so they pass a step that does
    // nothing.
    const Setup nothing = [](AccountFixture &) {};
    // clang-format off
    QTest::newRow("wrong password") << nothing << "anna@example.de" << "falsch" << "E-Mail oder Passwort ist falsch.";
    // clang-format on
    QTest::newRow("trailing line break stays") << nothing << "anna@example.de\n"
                                               << AccountFixture::kAnnaPassword << "E-Mail oder Passwort ist falsch.";
    // A 200 answer with an empty object holds no session. It counts as the service being
    // unreachable, with the detail added in brackets.
    QTest::newRow("unreadable answer")
        << Setup([](AccountFixture &f) { f.service().failNext("/auth/v1/token", 200, "{}"); }) << "anna@example.de"
        << AccountFixture::kAnnaPassword
        << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort der Anmeldung)";
    QTest::newRow("service unavailable") << Setup([](AccountFixture &f) {
        f.service().failNext("/auth/v1/token", 503);
    }) << "anna@example.de" << AccountFixture::kAnnaPassword
                                         << "Anmeldung derzeit nicht moeglich - bitte spaeter erneut versuchen.";
    // The restart builds a new account after the key was emptied, so that the attempt is made by
    // an account without a key.
    QTest::newRow("no public key") << Setup([](AccountFixture &f) {
        f.service().setAnonKey("");
        f.restart();
    }) << "anna@example.de" << AccountFixture::kAnnaPassword
                                   << "Diese App-Version ist nicht fuer die Zelvano-Anmeldung konfiguriert - bitte den "
                                      "Fallback (QR-Code) nutzen.";
}

// Every row must end signed out, with the message in signInError() and not in a blocked phase, and
// without a trace: no stored session, no registration and no session change told to the owner.
void TestAccount::signInFailures()
{
    QFETCH(Setup, setup);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, text);
    setup(*f_);

    QVERIFY(f_->signIn(email, password));

    ZelvanoAccount &a = f_->account();
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QCOMPARE(a.signInError(), std::optional<QString>(text));
    QCOMPARE(accountLines(f_->probe()), QStringList{"Zelvano: Anmeldung fehlgeschlagen"});
    QVERIFY(!a.isSignedIn());
    QVERIFY(!f_->storedSession());
    QVERIFY(f_->provisioning().registrations().isEmpty());
    QVERIFY(f_->probe().sessionChanges.isEmpty());

    // The next attempt clears the text as it starts.
    f_->service().setAnonKey("kavoro-test-anon-key");
    // Done for every row, although only the one without a public key needs it: the new account
    // works with the key set just above.
    f_->restart();
    // A failure set with failNext() was used up by the first attempt, so this one gets through.
    QVERIFY(f_->signInAnna());
    QCOMPARE(f_->account().signInError(), std::nullopt);
    QCOMPARE(f_->account().phase(), ZelvanoPhase::ready());
}

// Holds back the provisioning answer to keep the account in the provisioning phase, then tries to
// sign in a second user.
void TestAccount::signInIgnoredWhileProvisioning()
{
    ZelvanoAccount &a = f_->account();
    f_->service().stallNext("/functions/v1/softphone-provision");
    bool annaDone = false;
    a.signIn(AccountFixture::kAnnaEmail, AccountFixture::kAnnaPassword, [&] { annaDone = true; });
    // Once the request is held at the service, the account is surely past the password step and
    // waiting.
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
    QCOMPARE(a.phase(), ZelvanoPhase::provisioning());

    // A marker: a sign-in that really started would clear this text, so finding it unchanged below
    // shows that the second attempt was dropped.
    a.setSignInError(QStringLiteral("vorher"));
    // An ignored attempt still calls its completion, otherwise this wait would fail.
    QVERIFY(f_->signIn(AccountFixture::kBertEmail, AccountFixture::kBertPassword));
    QCOMPARE(a.signInError(), std::optional<QString>("vorher"));
    QCOMPARE(a.phase(), ZelvanoPhase::provisioning());
    // The one token request is the first user's; the second user's password was not sent.
    QCOMPARE(f_->service().requestCount("/auth/v1/token"), 1);

    f_->service().releaseStalledWithAnswers();
    QVERIFY(AccountFixture::waitUntil([&] { return annaDone; }));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(a.userId(), QString("user-anna"));
}

// The revoked column says whether the SIP access must be withdrawn. That is so when the user or
// device is refused: no extension, locked, withdrawn or 403. A device limit, a conflict, a server
// error or an unusable answer blocks the account but withdraws nothing.
void TestAccount::provisioningFailures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("revoked");

    const QString provision = QStringLiteral("/functions/v1/softphone-provision");
    QTest::newRow("no extension")
        << Setup([](AccountFixture &f) { f.provisioning().removeExtension("user-anna"); })
        << "Fuer deinen Benutzer ist keine Nebenstelle eingerichtet - bitte im Zelvano-Dashboard "
           "anlegen lassen."
        << true;
    QTest::newRow("extension locked") << Setup([](AccountFixture &f) {
        f.provisioning().extension("user-anna").locked = true;
    }) << "Deine Nebenstelle ist gesperrt - bitte im Zelvano-Dashboard entsperren lassen."
                                      << true;
    // The identifier is read before the sign-in; the row works because the registration then
    // carries the same one.
    QTest::newRow("revoked by the service")
        << Setup([](AccountFixture &f) { f.provisioning().revokeDevice(f.account().geraeteId()); })
        << "Dieses Geraet wurde im Dashboard abgemeldet." << true;
    // The service's own text for a 403 is shown word for word, as is that of the 409 further down.
    QTest::newRow("forbidden") << Setup([provision](AccountFixture &f) {
        f.service().failNext(provision, 403, errorBody("Kein Zugriff"));
    }) << "Kein Zugriff" << true;
    // A limit of 0 makes even the first device one too many.
    QTest::newRow("device limit") << Setup([](AccountFixture &f) {
        f.provisioning().extension("user-anna").maxGeraete = 0;
    }) << "Geraetelimit erreicht - bitte im Dashboard ein altes Geraet abmelden."
                                  << false;
    QTest::newRow("other conflict") << Setup([provision](AccountFixture &f) {
        f.service().failNext(provision, 409, errorBody("Nebenstelle wird umgezogen"));
    }) << "Nebenstelle wird umgezogen"
                                    << false;
    // The text "intern" of a 500 is not shown; the user gets the general message instead.
    QTest::newRow("server error") << Setup([provision](AccountFixture &f) {
        f.service().failNext(provision, 500, errorBody("intern"));
    }) << kUnavailable << false;
    QTest::newRow("unknown transport") << Setup([](AccountFixture &f) {
        f.provisioning().extension("user-anna").sip.insert("transport", "sctp");
    }) << "Keine Verbindung zu Zelvano: unbekannter SIP-Transport sctp"
                                       << false;
    // An empty password is well-formed but useless, so it is told apart from an answer that cannot
    // be read.
    QTest::newRow("incomplete credentials")
        << Setup([](AccountFixture &f) { f.provisioning().extension("user-anna").sip.insert("password", ""); })
        << "Zelvano hat unvollstaendige SIP-Zugangsdaten gesendet - bitte im Zelvano-Dashboard pruefen." << false;
    // The port is sent as a string where a number is expected, which makes the whole answer
    // unreadable.
    QTest::newRow("unreadable answer") << Setup([](AccountFixture &f) {
        f.provisioning().extension("user-anna").sip.insert("port", "5061");
    })
                                       << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. "
                                          "(unerwartete Antwort von softphone-provision)"
                                       << false;
}

// The password step succeeds in every row, so the log starts with the sign-in and the failure
// shows up as a blocked phase carrying the text, not as a sign-in error.
void TestAccount::provisioningFailures()
{
    QFETCH(Setup, setup);
    QFETCH(QString, text);
    QFETCH(bool, revoked);
    setup(*f_);

    QVERIFY(f_->signInAnna());

    ZelvanoAccount &a = f_->account();
    QCOMPARE(a.phase(), ZelvanoPhase::blocked(text));
    QCOMPARE(accountLines(f_->probe()),
             (QStringList{"Zelvano: angemeldet", "Zelvano: Provisionierung (Anmeldung) fehlgeschlagen: " + text}));
    // No settings may reach the owner from a failed provisioning, not even from the rows whose
    // answer arrived but could not be used.
    QVERIFY(f_->probe().sipSettings.isEmpty());
    QCOMPARE(f_->probe().sipRevoked, revoked ? 1 : 0);
    QCOMPARE(a.lastProvisionedAt(), std::nullopt);
    // Blocked keeps the session; a later provisioning can lift it.
    QVERIFY(a.isSignedIn());
    QVERIFY(f_->storedSession());
}

// With a lifetime of 3600 s a session is still good after 0 hours and needs no renewal; after 2
// hours it has expired and needs exactly one.
void TestAccount::restartRestoresSessionAndProvisionsAgain_data()
{
    QTest::addColumn<int>("hoursLater");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("session still valid") << 0 << 0;
    QTest::newRow("session expired meanwhile") << 2 << 1;
}

void TestAccount::restartRestoresSessionAndProvisionsAgain()
{
    QFETCH(int, hoursLater);
    QFETCH(int, refreshes);
    QVERIFY(f_->signInAnna());
    const ZelvanoSession before = *f_->account().session();
    // The clock moves before the restart, so the new account finds the session already expired
    // when it reads it.
    f_->clock().advance(std::chrono::hours(hoursLater));
    f_->probe().clear();
    f_->service().clearRequests();

    // Restoring needs no network: the account is ready with the old session even if that has
    // expired, and tells the owner of no change. The time of the last provisioning and the status
    // are not kept across a restart.
    ZelvanoAccount &a = f_->restart();
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(a.session(), std::optional<ZelvanoSession>(before));
    QCOMPARE(a.email(), QString("anna@example.de"));
    QCOMPARE(a.lastProvisionedAt(), std::nullopt);
    QVERIFY(!a.status());
    QVERIFY(f_->probe().sessionChanges.isEmpty());

    // The network part of a start: it provisions again, then fetches the status, renewing the
    // session on the way if needed.
    a.handleAppStart();
    QVERIFY(AccountFixture::waitUntil([&] { return f_->probe().lines("Zelvano: Nebenstelle").size() == 1; }));
    QVERIFY(AccountFixture::waitUntil([&] { return a.hasStatus(); }));
    QCOMPARE(accountLines(f_->probe()), QStringList{"Zelvano: Nebenstelle 21 provisioniert (App-Start)"});
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(f_->probe().sipSettings, QList<SipSettings>{annasSettings()});
    // Both the registration and the status request need a valid token, yet a single renewal serves
    // them both.
    QCOMPARE(refreshRequests(f_->service()), refreshes);
    QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), a.session());
    // The session must have changed exactly in the row that expects a renewal; the line above
    // checks that the keyring holds the current one either way.
    QCOMPARE(a.session() != std::optional<ZelvanoSession>(before), refreshes > 0);
    // The same device, registered again rather than added.
    QCOMPARE(f_->provisioning().devices("user-anna").size(), 1);
}

void TestAccount::startHookWaitsForTheCooldown()
{
    ZelvanoAccount &a = f_->account();
    // Signed out, the hook has nothing to ask for; the short wait gives a request sent by mistake
    // time to arrive.
    a.handleAppStart();
    AccountFixture::settle(100);
    QCOMPARE(f_->service().requestCount(), 0);

    QVERIFY(f_->signInAnna());
    const int registrations = int(f_->provisioning().registrations().size());
    const int statusRequests = int(f_->provisioning().statusRequests().size());

    // Within 120 s only the status is fetched.
    f_->clock().advance(std::chrono::seconds(119));
    // One second short of the limit: the status is fetched, but the registration count stays.
    a.handleAppStart();
    QVERIFY(
        AccountFixture::waitUntil([&] { return f_->provisioning().statusRequests().size() == statusRequests + 1; }));
    QCOMPARE(f_->provisioning().registrations().size(), registrations);

    // 119 + 1 = 120 s since the sign-in, and the limit itself counts as over. The status fetch in
    // between has not restarted the waiting time.
    f_->clock().advance(std::chrono::seconds(1));
    a.handleAppStart();
    QVERIFY(AccountFixture::waitUntil(
        [&] { return f_->probe().lines("Zelvano: Nebenstelle 21 provisioniert (App-Start)").size() == 1; }));
    QCOMPARE(f_->provisioning().registrations().size(), registrations + 1);
}

// The item is valid JSON, but accessToken is a number. The account starts signed out and leaves
// the item byte for byte as it was.
void TestAccount::storedSessionThatDoesNotDecodeIsKept()
{
    f_->storeSessionItem("{\"accessToken\": 1}");
    ZelvanoAccount &a = f_->restart();
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!a.isSignedIn());
    // Unreadable means that the keyring did not give the item out. Here it did, and only the
    // content was of no use.
    QVERIFY(!a.storedSessionUnreadable());
    a.handleAppStart();
    AccountFixture::settle(100);
    QCOMPARE(f_->service().requestCount(), 0);
    QCOMPARE(f_->storedSession(), std::optional<QByteArray>("{\"accessToken\": 1}"));
}

// WHEN the keyring is locked as the application starts THEN the account neither counts as
// signed out nor deletes anything, and picks the session up once the keyring is open.
void TestAccount::lockedKeyringAtStartIsNotSignedOut()
{
    // A real sign-in puts a session into the keyring; its bytes are kept to show later that the
    // locked start changed nothing.
    QVERIFY(f_->signInAnna());
    const ZelvanoSession session = *f_->account().session();
    const QByteArray stored = *f_->storedSession();
    QVERIFY(env_.keyring.lock());
    f_->service().clearRequests();
    f_->probe().clear();

    // The keyring is already locked when this account is built, so the read in its constructor
    // fails.
    ZelvanoAccount &a = f_->restart();
    QVERIFY(!a.isSignedIn());
    QVERIFY(a.storedSessionUnreadable());
    QCOMPARE(a.phaseKind(), ZelvanoAccount::PhaseKind::Blocked);
    QVERIFY2(a.blockedReason().contains("Schluesselbund"), qPrintable(a.blockedReason()));
    // While the keyring is locked the hook can neither restore nor provision, so no request goes
    // out.
    a.handleAppStart();
    AccountFixture::settle(100);
    QCOMPARE(f_->service().requestCount(), 0);
    QVERIFY(f_->probe().sessionChanges.isEmpty());

    QVERIFY(env_.keyring.unlock());
    QCOMPARE(f_->storedSession(), std::optional<QByteArray>(stored));

    // The same hook reads the session again and has it before it returns, which is why the next
    // checks do not wait. Provisioning then runs on its own and is awaited below.
    a.handleAppStart();
    QVERIFY(a.isSignedIn());
    QCOMPARE(a.session(), std::optional<ZelvanoSession>(session));
    QVERIFY(!a.storedSessionUnreadable());
    // One entry: the restart published nothing, and the later pickup published the session once.
    QCOMPARE(f_->probe().sessionChanges, (QList<std::optional<ZelvanoSession>>{session}));
    QVERIFY(AccountFixture::waitUntil(
        [&] { return f_->probe().lines("Zelvano: Nebenstelle 21 provisioniert (App-Start)").size() == 1; }));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
}

// WHEN the keyring refuses to store a renewed session (single-use refresh tokens: the stored
// one is used up at the service)
// THEN the session in memory stays in use, the failure is logged once however often it
// recurs, and the next change of the account stores the newest session once the keyring
// takes it again; a restart then goes on with it instead of ending signed out.
void TestAccount::renewedSessionRefusedByTheKeyringStaysInUse()
{
    // A keychain of its own, so that its once-per-failure log starts empty.
    Keychain keychain(env_.secrets);
    QStringList keychainLog;
    keychain.setLog([&](const QString &line) { keychainLog << line; });
    // Dropped first because the assignment alone would build the new fixture while the old one was
    // still alive.
    f_.reset();
    f_ = std::make_unique<AccountFixture>(keychain);
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    const ZelvanoSession first = *a.session();
    // Locked only after the sign-in, so the keyring holds the first session and refuses those that
    // follow.
    QVERIFY(env_.keyring.lock());

    // Two rounds, because a repeated refusal is needed to show that it is logged once.
    for (int renewal = 1; renewal <= 2; ++renewal) {
        // 3570 s leaves 30 s of the 3600 s lifetime: the token is still valid but close enough to
        // its end to be renewed. The renewed session lasts 3600 s from then, so the same step
        // works in the second round.
        f_->clock().advance(std::chrono::seconds(3600 - 30));
        // A status request needs a valid token, so it brings about the renewal without
        // provisioning.
        QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
        QCOMPARE(refreshRequests(f_->service()), renewal);
        QVERIFY(a.session() != std::optional<ZelvanoSession>(first));
        QCOMPARE(a.phase(), ZelvanoPhase::ready());
        // Still usable: the status request carried the renewed token and was answered.
        QCOMPARE(f_->service().lastRequest("/functions/v1/softphone-provision").bearer(), a.session()->accessToken);
    }
    // The refusals are told once the queued writes have been answered.
    QTRY_COMPARE(keychainLog.filter("Keychain: zelvano.session schreiben fehlgeschlagen").size(), 1);
    const ZelvanoSession newest = *a.session();

    QVERIFY(env_.keyring.unlock());
    // The keyring still holds the session of the sign-in, whose refresh token the first renewal
    // has used up. A restart at this point could not renew from it.
    QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), std::optional<ZelvanoSession>(first));
    // Provisioning changes the account, and with the keyring open again that is what gets the
    // newest session written.
    QVERIFY(AccountFixture::run([&](auto done) { a.reprovision(QStringLiteral("manuell"), {}, done); }));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), std::optional<ZelvanoSession>(newest));

    ZelvanoAccount &restarted = f_->restart();
    QCOMPARE(restarted.session(), std::optional<ZelvanoSession>(newest));
    restarted.handleAppStart();
    QVERIFY(AccountFixture::waitUntil(
        [&] { return restarted.phase() == ZelvanoPhase::ready() && restarted.lastProvisionedAt(); }));
    // A restart from the used-up session would have ended with this line.
    QVERIFY(f_->probe().lines("Zelvano: Sitzung abgelaufen").isEmpty());
}

// WHEN the keyring cannot be read and the user defaults hold no device identifier
// THEN no identifier is made: the device is not registered under a new one (it would count
// twice at the service) and the account says why; once the keyring opens, the identifier
// it holds is the one registered.
void TestAccount::sessionReadAheadRestoresLikeAStart_data()
{
    // The text selects what is put into the keyring before the two starts: a real session,
    // nothing, or bytes that are not JSON.
    QTest::addColumn<QString>("stored"); // "session", "none", "garbage"
    QTest::addColumn<bool>("locked");
    QTest::newRow("a session") << "session" << false;
    QTest::newRow("no session") << "none" << false;
    QTest::newRow("an item that does not decode") << "garbage" << false;
    QTest::newRow("keyring locked") << "session" << true;
}

// WHEN the stored session was read ahead, before the account was built THEN the account
// starts exactly as one that reads it as it is built: same phase, same session, same log,
// and an unreadable keyring still blocks and deletes nothing.
void TestAccount::sessionReadAheadRestoresLikeAStart()
{
    QFETCH(QString, stored);
    QFETCH(bool, locked);
    if (stored == "session") {
        QVERIFY(f_->signInAnna());
        QVERIFY(AccountFixture::waitUntil([&] { return f_->storedSession().has_value(); }));
    } else if (stored == "garbage") {
        f_->storeSessionItem("{not json");
    }
    // Drains the queued keychain work, so that the reference item is the final one and no write is
    // caught by the lock.
    env_.keychain->finishQueued();
    const std::optional<QByteArray> item = f_->storedSession();
    if (locked) QVERIFY(env_.keyring.lock());

    // A snapshot by value, because the next start clears the probe and replaces the account.
    struct Start {
        ZelvanoPhase phase;
        std::optional<ZelvanoSession> session;
        QStringList log;
    };
    // Restarts in one of two ways: with the future of a read already begun on a store of its own,
    // or with an empty future, for which the account reads the keyring itself as it is built.
    const auto start = [&](bool ahead) {
        f_->probe().clear();
        ZelvanoAccount &a =
            f_->restart(ahead ? ZelvanoAccount::readStoredSessionAhead(std::make_unique<LibsecretStore>())
                              : std::shared_future<SecretResult>());
        return Start{a.phase(), a.session(), f_->probe().log};
    };
    // The plain start is the reference. Both starts can use the same item because neither changes
    // it.
    const Start read = start(false);
    const Start readAhead = start(true);
    QCOMPARE(readAhead.phase, read.phase);
    QCOMPARE(readAhead.session, read.session);
    QCOMPARE(readAhead.log, read.log);
    // Guards against two starts that agree because both failed: a session must be there exactly
    // when a good one is stored and readable.
    QCOMPARE(readAhead.session.has_value(), stored == "session" && !locked);
    QCOMPARE(f_->account().storedSessionUnreadable(), locked);
    if (locked) QVERIFY(env_.keyring.unlock());
    // Compares optionals, so the row without a session also shows that no item was made.
    QCOMPARE(f_->storedSession(), item);
}

void TestAccount::unreadableKeyringMintsNoDeviceIdentifier()
{
    const QString stored = QStringLiteral("0c8f6a0e-4c55-4d8e-9a37-2f1d3c5b7a91");
    QVERIFY(keychainWrite(*env_.keychain, "zelvano.geraete_id", stored.toUtf8()));
    // Leaves the keyring as the one place that holds the identifier.
    userDefaults()->remove("zelvano.geraete_id");
    f_->restart();
    // Locked after the restart, so the account has started normally and meets the closed keyring
    // first when it needs the identifier.
    QVERIFY(env_.keyring.lock());

    // The password step needs no identifier, so the sign-in itself succeeds and the failure comes
    // with the provisioning, as the two log lines below show.
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    const QString reason = QStringLiteral("Die Geraete-ID konnte nicht aus dem Schluesselbund gelesen werden "
                                          "(Schluesselbund gesperrt?) - bitte den Schluesselbund entsperren und "
                                          "erneut versuchen.");
    QCOMPARE(a.phase(), ZelvanoPhase::blocked(reason));
    QCOMPARE(f_->probe().log,
             (QStringList{"Zelvano: angemeldet", "Zelvano: Provisionierung (Anmeldung) fehlgeschlagen: " + reason}));
    QVERIFY(f_->provisioning().registrations().isEmpty());
    // The identifier stays empty, and the defaults stay without one: a made-up value saved there
    // would stand beside the real one in the keyring.
    QVERIFY(a.geraeteId().isEmpty());
    QVERIFY(!userDefaults()->contains("zelvano.geraete_id"));
    QVERIFY(a.isSignedIn());

    QVERIFY(env_.keyring.unlock());
    QCOMPARE(keychainRead(*env_.keychain, "zelvano.geraete_id").data, stored.toUtf8());
    // The retry runs on the same account without a restart, so an earlier failed lookup must not
    // have been remembered as final.
    QVERIFY(AccountFixture::run([&](auto done) { a.reprovision(QStringLiteral("manuell"), {}, done); }));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(f_->provisioning().registrations().size(), 1);
    QCOMPARE(f_->provisioning().registrations().first().value("geraete_id").toString(), stored);
    // The copy in the user defaults is written with the keychain's queued work.
    env_.keychain->finishQueued();
    QCOMPARE(userDefaults()->value("zelvano.geraete_id").toString(), stored);
    QVERIFY(f_->probe().lines("Zelvano: neue Geraete-ID erzeugt").isEmpty());
    // The planted identifier is removed from both places, so that later tests do not run under it.
    keychainDelete(*env_.keychain, "zelvano.geraete_id");
    userDefaults()->remove("zelvano.geraete_id");
}

// WHEN the application starts signed out THEN the device identifier is looked up ahead: a
// sign-in after the keyring was locked still registers the device under the identifier the
// keyring holds, without asking the keyring again.
void TestAccount::deviceIdentifierLookedUpAheadOfTheSignIn()
{
    const QString stored = QStringLiteral("5b1f0c2e-7a44-4c1d-8e2f-9d3a6b7c8e01");
    QVERIFY(keychainWrite(*env_.keychain, "zelvano.geraete_id", stored.toUtf8()));
    userDefaults()->remove("zelvano.geraete_id");
    ZelvanoAccount &a = f_->restart();
    // Signed out, the start hook still begins the lookup. The queue is drained before the lock,
    // since a lookup still waiting would meet a closed keyring.
    a.handleAppStart();
    env_.keychain->finishQueued();
    QVERIFY(env_.keyring.lock());

    QVERIFY(f_->signInAnna());
    QVERIFY(AccountFixture::waitUntil([&] { return a.phase() == ZelvanoPhase::ready(); }));
    QCOMPARE(f_->provisioning().registrations().size(), 1);
    QCOMPARE(f_->provisioning().registrations().first().value("geraete_id").toString(), stored);
    QVERIFY(env_.keyring.unlock());
    env_.keychain->finishQueued();
    // The copy in the defaults is checked only after unlocking and draining the queue.
    QCOMPARE(userDefaults()->value("zelvano.geraete_id").toString(), stored);
    keychainDelete(*env_.keychain, "zelvano.geraete_id");
    userDefaults()->remove("zelvano.geraete_id");
}

// Only 401 and 403 count as a refusal that new credentials may cure; 407 is ignored even long
// after the waiting time. 119 and 120 s mark both sides of that limit, counted from the
// provisioning at sign-in.
void TestAccount::sipRegistrationFailureHook_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("secondsAfter");
    QTest::addColumn<bool>("provisions");
    QTest::newRow("407 ignored") << 407 << 300 << false;
    QTest::newRow("401 after 60 s") << 401 << 60 << false;
    QTest::newRow("403 after 119 s") << 403 << 119 << false;
    QTest::newRow("401 after 120 s") << 401 << 120 << true;
    QTest::newRow("403 after 300 s") << 403 << 300 << true;
}

void TestAccount::sipRegistrationFailureHook()
{
    QFETCH(int, status);
    QFETCH(int, secondsAfter);
    QFETCH(bool, provisions);
    ZelvanoAccount &a = f_->account();
    // Called while signed out, where it must do nothing that disturbs the sign-in that follows.
    a.handleSipRegistrationFailure(401);
    QVERIFY(f_->signInAnna());
    const int registrations = int(f_->provisioning().registrations().size());

    f_->clock().advance(std::chrono::seconds(secondsAfter));
    a.handleSipRegistrationFailure(status);
    const QString line = QStringLiteral("Zelvano: Nebenstelle 21 provisioniert (SIP %1)").arg(status);
    // Rows that provision end here. The others go on to the check with a provisioning under way.
    if (provisions) {
        QVERIFY(AccountFixture::waitUntil([&] { return f_->probe().lines(line).size() == 1; }));
        QCOMPARE(f_->provisioning().registrations().size(), registrations + 1);
        return;
    }
    AccountFixture::settle(150);
    QCOMPARE(f_->provisioning().registrations().size(), registrations);

    // Nor while a provisioning runs.
    f_->clock().advance(std::chrono::seconds(600));
    // With 600 s gone the waiting time is over in every row, so only the running provisioning can
    // hold the hook back.
    f_->service().stallNext("/functions/v1/softphone-provision");
    a.startReprovision("manuell");
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
    a.handleSipRegistrationFailure(401);
    AccountFixture::settle(150);
    // The one more is the manual request itself: the service records a registration before it
    // holds back the answer.
    QCOMPARE(f_->provisioning().registrations().size(), registrations + 1);
    f_->service().releaseStalledWithAnswers();
    QVERIFY(AccountFixture::waitUntil(
        [&] { return f_->probe().lines("Zelvano: Nebenstelle 21 provisioniert (manuell)").size() == 1; }));
}

void TestAccount::statusAndInactiveModule()
{
    ZelvanoAccount &a = f_->account();
    QVERIFY(f_->signInAnna());
    // A copy, to compare with after the failed fetch.
    const auto status = a.status();

    // A failed fetch keeps the old status and says nothing.
    f_->probe().clear();
    f_->service().failNext("/functions/v1/softphone-provision", 500);
    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
    QCOMPARE(a.status(), status);
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QVERIFY(f_->probe().log.isEmpty());

    // The module switched off blocks a ready account.
    f_->provisioning().setModulAktiv("user-anna", false);
    // The inactive module comes with an ordinary status answer; the fetch succeeds and the account
    // is blocked because of its content.
    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
    QVERIFY(!a.status()->konto.modulAktiv);
    QCOMPARE(a.phase(), ZelvanoPhase::blocked("Softphone ist fuer dieses Konto nicht freigeschaltet."));

    // Blocked for another reason, the reason stays; an active module does not lift it.
    f_->provisioning().extension("user-anna").locked = true;
    // The module is still off here. The refused provisioning replaces the reason, and the status
    // fetch after it must not put the module's text back.
    QVERIFY(AccountFixture::run([&](auto done) { a.reprovision("manuell", {}, done); }));
    const ZelvanoPhase locked =
        ZelvanoPhase::blocked("Deine Nebenstelle ist gesperrt - bitte im Zelvano-Dashboard entsperren lassen.");
    QCOMPARE(a.phase(), locked);
    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
    QCOMPARE(a.phase(), locked);
    f_->provisioning().setModulAktiv("user-anna", true);
    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
    QCOMPARE(a.phase(), locked);
    // Shows that the new status did arrive, so the unchanged phase above is not due to a failed
    // fetch.
    QVERIFY(a.status()->konto.modulAktiv);

    // A new provisioning lifts it.
    f_->provisioning().extension("user-anna").locked = false;
    QVERIFY(AccountFixture::run([&](auto done) { a.reprovision("manuell", {}, done); }));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
}

// WHEN the dashboard withdraws this device THEN the next provisioning (after a SIP refusal)
// blocks the account and withdraws the SIP access; the session stays.
void TestAccount::revocationByTheService()
{
    ZelvanoAccount &a = f_->account();
    QVERIFY(f_->signInAnna());
    f_->provisioning().revokeDevice(a.geraeteId());
    // The status already lists the device as withdrawn, but the checks on blocking start with the
    // next registration.
    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
    QCOMPARE(a.status()->geraete.first().status, QString("widerrufen"));
    f_->probe().clear();

    // 180 s is past the 120 s waiting time, so the SIP refusal leads to a provisioning.
    f_->clock().advance(std::chrono::seconds(180));
    a.handleSipRegistrationFailure(403);
    QVERIFY(AccountFixture::waitUntil([&] { return a.phaseKind() == ZelvanoAccount::PhaseKind::Blocked; }));
    QCOMPARE(a.phase(), ZelvanoPhase::blocked("Dieses Geraet wurde im Dashboard abgemeldet."));
    QCOMPARE(f_->probe().sipRevoked, 1);
    QVERIFY(f_->probe().sipSettings.isEmpty());
    QCOMPARE(
        accountLines(f_->probe()),
        QStringList{"Zelvano: Provisionierung (SIP 403) fehlgeschlagen: Dieses Geraet wurde im Dashboard abgemeldet."});
    QVERIFY(a.isSignedIn());
}

void TestAccount::secondRequestCancelsTheFirstProvisioning()
{
    ZelvanoAccount &a = f_->account();
    QVERIFY(f_->signInAnna());
    f_->probe().clear();
    const int registrations = int(f_->provisioning().registrations().size());

    // Both calls are made without returning to the event loop, so the first is cancelled before it
    // registers: one registration more, one log line and one delivery of settings, all for the
    // second reason.
    a.startReprovision("App-Start");
    a.startReprovision("SIP 401");
    QVERIFY(AccountFixture::waitUntil([&] { return f_->probe().lines("Zelvano: Nebenstelle").size() == 1; }));
    AccountFixture::settle(100);

    // The cancelled run puts the phase back to ready before the second sets provisioning again,
    // hence the pair appears twice.
    QCOMPARE(f_->probe().phases, (QList<ZelvanoPhase>{ZelvanoPhase::provisioning(), ZelvanoPhase::ready(),
                                                      ZelvanoPhase::provisioning(), ZelvanoPhase::ready()}));
    QCOMPARE(accountLines(f_->probe()), QStringList{"Zelvano: Nebenstelle 21 provisioniert (SIP 401)"});
    QCOMPARE(f_->provisioning().registrations().size(), registrations + 1);
    QCOMPARE(f_->probe().sipSettings.size(), 1);
}

void TestAccount::reprovisionIfStale()
{
    ZelvanoAccount &a = f_->account();
    // Optional, so that a callback that was not called can be told from one that answered false.
    std::optional<bool> answer;
    // Without a session the answer is false and comes before the call returns.
    a.reprovisionIfStale("Waehlauftrag 403", [&](bool ran) { answer = ran; });
    QCOMPARE(answer, std::optional<bool>(false));

    QVERIFY(f_->signInAnna());
    const int registrations = int(f_->provisioning().registrations().size());
    f_->clock().advance(std::chrono::seconds(60));
    answer.reset();
    a.reprovisionIfStale("Waehlauftrag 403", [&](bool ran) { answer = ran; });
    QVERIFY(AccountFixture::waitUntil([&] { return answer.has_value(); }));
    QCOMPARE(*answer, false);
    QCOMPARE(f_->provisioning().registrations().size(), registrations);

    // 60 + 120 = 180 s since the sign-in, past the limit. The callback answers true once the
    // provisioning has run.
    f_->clock().advance(std::chrono::seconds(120));
    answer.reset();
    a.reprovisionIfStale("Waehlauftrag 403", [&](bool ran) { answer = ran; });
    QVERIFY(AccountFixture::waitUntil([&] { return answer.has_value(); }));
    QCOMPARE(*answer, true);
    QCOMPARE(f_->provisioning().registrations().size(), registrations + 1);
    QCOMPARE(f_->probe().lines("Zelvano: Nebenstelle 21 provisioniert (Waehlauftrag 403)").size(), 1);
}

// After a provisioning the account asks for the push token again; if it differs from the one sent,
// it provisions once more with the reason Push-Token.
void TestAccount::tokenProvidersAreSentAndFollowed()
{
    ZelvanoAccount &a = f_->account();
    int pushAsked = 0;
    // The push token changes right after the first registration used it.
    a.setPushTokenProvider([&]() -> std::optional<QString> { return ++pushAsked == 1 ? "push-1" : "push-2"; });
    a.setNotificationTokenProvider([]() -> std::optional<QString> { return QStringLiteral("mitteilung-1"); });

    QVERIFY(f_->signInAnna());
    QVERIFY(AccountFixture::waitUntil([&] { return f_->probe().lines("Zelvano: Nebenstelle").size() == 2; }));
    // The provider keeps answering push-2 from now on, so a third round would be a loop; the wait
    // gives it time to show.
    AccountFixture::settle(100);

    QCOMPARE(f_->probe().lines("Zelvano: Nebenstelle"),
             (QStringList{"Zelvano: Nebenstelle 21 provisioniert (Anmeldung)",
                          "Zelvano: Nebenstelle 21 provisioniert (Push-Token)"}));
    const auto registrations = f_->provisioning().registrations();
    QCOMPARE(registrations.size(), 2);
    QCOMPARE(registrations.at(0).value("push_token").toString(), QString("push-1"));
    QCOMPARE(registrations.at(1).value("push_token").toString(), QString("push-2"));
    QCOMPARE(registrations.at(1).value("benachrichtigungs_token").toString(), QString("mitteilung-1"));
}

void TestAccount::signInAsAnotherUserDropsThePreviousUser_data()
{
    QTest::addColumn<Setup>("between");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("switched");

    const Setup nothing = [](AccountFixture &) {};
    QTest::newRow("same user again") << nothing << AccountFixture::kAnnaEmail << AccountFixture::kAnnaPassword << false;
    QTest::newRow("other user from ready")
        << nothing << AccountFixture::kBertEmail << AccountFixture::kBertPassword << true;
    // With the access tokens expired and the refresh tokens withdrawn, the status request can
    // neither be answered nor renew the session, which ends it. The status survives that, so the
    // switch still has something to drop.
    QTest::newRow("other user after expiry") << Setup([](AccountFixture &f) {
        f.service().expireAllAccessTokens();
        f.service().revokeRefreshTokens();
        AccountFixture::run([&](auto done) { f.account().refreshStatus(done); });
        QCOMPARE(f.account().phase(), ZelvanoPhase::sessionExpired());
        QVERIFY(f.account().hasStatus());
    }) << AccountFixture::kBertEmail << AccountFixture::kBertPassword
                                             << true;
}

// WHEN another user signs in THEN the owner hears of the switch before the new session, the
// previous user's SIP access is withdrawn and nothing of their status stays.
void TestAccount::signInAsAnotherUserDropsThePreviousUser()
{
    QFETCH(Setup, between);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, switched);
    ZelvanoAccount &a = f_->account();
    QVERIFY(f_->signInAnna());
    between(*f_);
    f_->probe().clear();
    QStringList statusSeenAtSwitch;
    // The slot runs as the signal is emitted and records what a listener finds at that moment; "-"
    // means that the previous user's status is already gone.
    connect(&a, &ZelvanoAccount::userSwitched, &f_->owner(),
            [&] { statusSeenAtSwitch.append(a.hasStatus() ? a.nebenstelleId() : QString("-")); });

    QVERIFY(f_->signIn(email, password));

    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    if (switched) {
        QCOMPARE(f_->probe().userSwitches, (QList<QPair<QString, QString>>{{"user-anna", "user-bert"}}));
        // The order is the point: the old SIP access ends before the switch is told, and the new
        // session and settings follow it.
        QCOMPARE(f_->probe().events, (QStringList{"revoked", "switched", "session", "settings"}));
        QCOMPARE(statusSeenAtSwitch, QStringList{"-"});
        QCOMPARE(a.nebenstelleId(), QString("nst-user-bert"));
        QCOMPARE(f_->probe().sipSettings.first().user, QString("bert22"));
    } else {
        QVERIFY(f_->probe().userSwitches.isEmpty());
        // The same user signing in again renews session and settings without the SIP access being
        // withdrawn in between.
        QCOMPARE(f_->probe().events, (QStringList{"session", "settings"}));
    }
    QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), a.session());
}

void TestAccount::signOutRevokesDeviceAndForgetsSecrets()
{
    ZelvanoAccount &a = f_->account();
    // The owner keeps the SIP settings as the Softphone does: saved on arrival, cleared on revocation.
    auto defaults = userDefaults();
    SipSettingsStore store(*defaults, *env_.keychain);
    int revoked = 0;
    a.setOnSipSettings(&f_->owner(), [&](const SipSettings &settings) { store.save(settings); });
    a.setOnSipRevoked(&f_->owner(), [&] {
        store.clear();
        ++revoked;
    });
    // Signed in after the callbacks are set, so the delivered settings go through the store into
    // the keyring.
    QVERIFY(f_->signInAnna());
    QCOMPARE(keychainRead(*env_.keychain, "sip.password").data, QByteArray("sip-pass-anna"));
    // Copied now, because signing out clears the session in the account.
    const ZelvanoSession session = *a.session();
    const QString geraeteId = a.geraeteId();
    f_->probe().clear();

    QVERIFY(AccountFixture::run([&](auto done) { a.signOut(done); }));

    // value(0) gives an empty object if no revocation came, so the comparison fails instead of
    // reading past the end.
    const QJsonObject revocation = f_->provisioning().revocations().value(0);
    QCOMPARE(revocation,
             (QJsonObject{{"geraete_id", geraeteId}, {"rotieren", false}, {"grund", "In der App abgemeldet"}}));
    QVERIFY(f_->provisioning().devices("user-anna").isEmpty());
    const auto logout = f_->service().lastRequest("/auth/v1/logout");
    // The scope local asks the service to end this session and not the user's others.
    QCOMPARE(logout.query().queryItemValue("scope"), QString("local"));
    QCOMPARE(logout.bearer(), session.accessToken);
    QVERIFY(!f_->service().isValidAccessToken(session.accessToken));

    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    // Signing out shows the provisioning phase while its requests run.
    QCOMPARE(f_->probe().phases, (QList<ZelvanoPhase>{ZelvanoPhase::provisioning(), ZelvanoPhase::signedOut()}));
    QVERIFY(!a.isSignedIn());
    QVERIFY(!a.status());
    QCOMPARE(a.lastProvisionedAt(), std::nullopt);
    // The address outlives the session, unlike the rest of the account's data.
    QCOMPARE(a.email(), QString("anna@example.de"));
    QVERIFY(!f_->storedSession());
    QCOMPARE(keychainRead(*env_.keychain, "sip.password").status, SecretStatus::NotFound);
    QCOMPARE(revoked, 1);
    QCOMPARE(f_->probe().sessionChanges, (QList<std::optional<ZelvanoSession>>{std::nullopt}));
    QCOMPARE(accountLines(f_->probe()), QStringList{"Zelvano: abgemeldet"});
}

// A failed revocation is logged with its reason, but the sign-out goes on to the end; without a
// session there is nothing to revoke or report.
void TestAccount::signOutFailures_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("revocation fails") << true
                                      << QStringList{"Zelvano: Geraet konnte nicht abgemeldet werden (" + kUnavailable +
                                                         ")",
                                                     "Zelvano: abgemeldet"};
    QTest::newRow("no session") << false << QStringList{"Zelvano: abgemeldet"};
}

void TestAccount::signOutFailures()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, lines);
    ZelvanoAccount &a = f_->account();
    if (signedIn) QVERIFY(f_->signInAnna());
    f_->service().failNext("/functions/v1/softphone-device-revoke", 503);
    // Clears the record of requests, not the failure set just before, as the expected log lines
    // show.
    f_->service().clearRequests();
    f_->probe().clear();
    // Callbacks that are not set are skipped.
    a.setOnSipRevoked(nullptr, {});

    QVERIFY(AccountFixture::run([&](auto done) { a.signOut(done); }));

    QCOMPARE(accountLines(f_->probe()), lines);
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!a.isSignedIn());
    QVERIFY(!f_->storedSession());
    // With a session there are two requests, the failed revocation and the logout; without one
    // there are none.
    QCOMPARE(f_->service().requestCount(), signedIn ? 2 : 0);
    QCOMPARE(a.email(), signedIn ? QString("anna@example.de") : QString());
}

QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
