// The account keeps its token usable: renewal shortly before expiry and after a rejected token
// (one renewal, one repeat), one renewal shared by all callers; and answers that arrive after
// the session they were asked for was signed out or replaced change nothing.

#include "account_fixture.h"
#include "await_result.h"
#include "keyring.h"

#include "platform/libsecret_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kavoro;
using testsupport::AccountFixture;
using testsupport::AwaitResult;

namespace kavoro {
// QCOMPARE finds this overload by argument-dependent lookup, which is why it sits in the namespace
// of ZelvanoPhase. QTest frees the returned text with delete[], so it must be a qstrdup copy and
// not a pointer into the temporary byte array.
inline char *toString(const ZelvanoPhase &phase)
{
    return qstrdup(QStringLiteral("phase %1 (%2)").arg(int(phase.kind())).arg(phase.reason()).toUtf8().constData());
}
} // namespace kavoro

namespace {

// Counts only requests with the refresh_token grant. A sign-in goes through the same path, so
// counting by path alone would mix the two.
int refreshRequests(testsupport::FakeService &service)
{
    int count = 0;
    for (const auto &r : service.requests("/auth/v1/token"))
        if (r.query().queryItemValue("grant_type") == QLatin1String("refresh_token")) ++count;
    return count;
}

// Hands each value through unchanged, so a function call that fails in these tests never fails
// because of decoding.
JsonDecoder<QJsonValue> anyJson()
{
    return [](const QJsonValue &value) -> std::optional<QJsonValue> { return value; };
}

} // namespace

class TestAccountRefresh : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome env_;
    // Rebuilt by init() for each test function and data row, so no account, request list or probe
    // entry carries over.
    std::unique_ptr<AccountFixture> f_;

    // Signs anna in and moves time on until her session has `secondsLeft` left.
    void signInWithSecondsLeft(int secondsLeft)
    {
        QVERIFY(f_->signInAnna());
        // A session from the sign-in lasts 3600 s. For 59 s left the clock moves on by 3541 s; for
        // -600 it moves by 4200 s, ten minutes past the end.
        f_->clock().advance(std::chrono::seconds(3600 - secondsLeft));
        // Drops the traffic and the notifications of the sign-in itself, so the counts in the
        // tests start at zero.
        f_->service().clearRequests();
        f_->probe().clear();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void renewsShortlyBeforeExpiry_data();
    void renewsShortlyBeforeExpiry();
    void concurrentCallersShareOneRenewal();
    void newerSessionIsUsedWithoutRenewal();
    void rejectedTokenIsRenewedOnceAndRepeatedOnce_data();
    void rejectedTokenIsRenewedOnceAndRepeatedOnce();
    void provisioningWithRejectedRenewalExpiresTheSession();
    void withoutSessionNothingIsSent();

    void signOutWhileRenewalInFlight();
    void signInAsOtherUserWhileRenewalInFlight();
    void signOutWhileProvisioningInFlight_data();
    void signOutWhileProvisioningInFlight();
    void signOutWhileSignInInFlight();
    void signOutWhileStatusInFlight();
};

void TestAccountRefresh::initTestCase()
{
    // When this fails, QTest runs none of the test functions.
    QVERIFY(env_.start());
}

void TestAccountRefresh::init()
{
    // A stored session left by an earlier run would otherwise be there when the new account is
    // built.
    keychainDelete(*env_.keychain, "zelvano.session");
    f_ = std::make_unique<AccountFixture>(*env_.keychain);
    QVERIFY(f_->service().isListening());
    f_->service().seedRows("contacts", QJsonArray{QJsonObject{{"id", "c1"}}});
}

void TestAccountRefresh::cleanup()
{
    // The account has to be gone before its keychain entry is deleted; while it lives it could
    // still store a session.
    f_.reset();
    keychainDelete(*env_.keychain, "zelvano.session");
}

// The rows sit on both sides of the limit, which is exclusive: 60 s left is still enough, 59 s is
// not. The last row shows that a session already past its end is renewed the same way.
void TestAccountRefresh::renewsShortlyBeforeExpiry_data()
{
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<bool>("renews");
    QTest::newRow("61 s left") << 61 << false;
    QTest::newRow("exactly 60 s left") << 60 << false;
    QTest::newRow("59 s left") << 59 << true;
    QTest::newRow("30 s left") << 30 << true;
    QTest::newRow("expired 10 min ago") << -600 << true;
}

void TestAccountRefresh::renewsShortlyBeforeExpiry()
{
    QFETCH(int, secondsLeft);
    QFETCH(bool, renews);
    signInWithSecondsLeft(secondsLeft);
    ZelvanoAccount &a = f_->account();
    // A copy, because the renewal replaces the session inside the account and the old values are
    // compared below.
    const ZelvanoSession before = *a.session();

    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));

    QCOMPARE(refreshRequests(f_->service()), renews ? 1 : 0);
    const ZelvanoSession now = *a.session();
    QCOMPARE(now != before, renews);
    // The status request carried the token in use after the renewal.
    QCOMPARE(f_->service().lastRequest("/functions/v1/softphone-provision").bearer(), now.accessToken);
    // The stored session must match the one in memory whether or not a renewal took place; a stale
    // entry would come back at the next start.
    QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), std::optional<ZelvanoSession>(now));
    // A renewal gives the same user a full new lifetime counted from the moved clock. It is
    // announced as exactly one session change and not as a switch of user.
    if (renews) {
        QCOMPARE(now.expiresAt, f_->clock().now().addSecs(3600));
        QCOMPARE(now.userId, before.userId);
        QCOMPARE(now.email, before.email);
        QCOMPARE(f_->probe().sessionChanges, (QList<std::optional<ZelvanoSession>>{now}));
        QVERIFY(f_->probe().userSwitches.isEmpty());
    }
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
}

void TestAccountRefresh::concurrentCallersShareOneRenewal()
{
    signInWithSecondsLeft(30);
    ZelvanoAccount &a = f_->account();
    AwaitResult<QJsonArray> first;
    AwaitResult<QJsonArray> second;
    AwaitResult<QJsonValue> function;
    // All three calls are started before the first wait, so they all meet the session with 30 s
    // left while no renewal has been answered yet.
    authorisedSelect(a, "contacts", {}, &f_->owner(), first.callback());
    authorisedSelect(a, "contacts", {}, &f_->owner(), second.callback());
    // Unlike the reads, the function call is given its session by the caller, here the one about
    // to be renewed. It has to join the same renewal all the same.
    a.callFunction<QJsonValue>("softphone-provision", QJsonObject{{"aktion", "status"}}, *a.session(), &f_->owner(),
                               anyJson(), function.callback());
    QVERIFY(first.wait() && second.wait() && function.wait());

    QVERIFY(first.result().ok() && second.result().ok() && function.result().ok());
    QCOMPARE(refreshRequests(f_->service()), 1);
    // Read only after all three calls have finished, so this is the renewed token, and every
    // request must have carried it.
    const QString token = a.session()->accessToken;
    QCOMPARE(f_->service().requests("/rest/v1/contacts").size(), 2);
    for (const auto &r : f_->service().requests("/rest/v1/contacts")) QCOMPARE(r.bearer(), token);
    QCOMPARE(f_->service().lastRequest("/functions/v1/").bearer(), token);
}

void TestAccountRefresh::newerSessionIsUsedWithoutRenewal()
{
    signInWithSecondsLeft(30);
    ZelvanoAccount &a = f_->account();
    const ZelvanoSession old = *a.session();
    // This status request performs the one renewal of the test and so turns `old` into an outdated
    // session.
    QVERIFY(AccountFixture::run([&](auto done) { a.refreshStatus(done); }));
    QCOMPARE(refreshRequests(f_->service()), 1);

    // A caller still holding the old session gets the newer one, without a request.
    AwaitResult<ZelvanoSession> renewed;
    a.refreshSession(old, &f_->owner(), renewed.callback());
    QVERIFY(renewed.wait());
    QVERIFY(renewed.result().ok());
    QCOMPARE(renewed.result().value(), *a.session());
    QVERIFY(renewed.result().value() != old);
    QCOMPARE(refreshRequests(f_->service()), 1);

    // The same rule for a function call: `old` has only 30 s left, which alone would call for a
    // renewal, yet the call goes out with the current token and the count stays at 1.
    AwaitResult<QJsonValue> call;
    a.callFunction<QJsonValue>("softphone-provision", QJsonObject{{"aktion", "status"}}, old, &f_->owner(), anyJson(),
                               call.callback());
    QVERIFY(call.wait());
    QVERIFY(call.result().ok());
    QCOMPARE(refreshRequests(f_->service()), 1);
    QCOMPARE(f_->service().lastRequest("/functions/v1/").bearer(), a.session()->accessToken);
}

void TestAccountRefresh::rejectedTokenIsRenewedOnceAndRepeatedOnce_data()
{
    QTest::addColumn<bool>("secondAlsoRejected");
    QTest::addColumn<bool>("refreshTokenRevoked");
    QTest::newRow("renewed, repeat succeeds") << false << false;
    QTest::newRow("renewed, repeat rejected again") << true << false;
    QTest::newRow("renewal refused") << false << true;
}

// With 1800 s left the remaining time gives no reason to renew, so the one renewal counted here
// can only come from the rejected token.
void TestAccountRefresh::rejectedTokenIsRenewedOnceAndRepeatedOnce()
{
    QFETCH(bool, secondAlsoRejected);
    QFETCH(bool, refreshTokenRevoked);
    signInWithSecondsLeft(1800);
    ZelvanoAccount &a = f_->account();
    const ZelvanoSession before = *a.session();
    // failNext rejects two calls in a row whatever token they carry, so the repeat fails too.
    // expireAccessToken spoils only the old token, so a repeat with the renewed one goes through.
    if (secondAlsoRejected)
        f_->service().failNext("/functions/v1/softphone-provision", 401, QByteArray(), 2);
    else
        f_->service().expireAccessToken(before.accessToken);
    if (refreshTokenRevoked) f_->service().revokeRefreshTokens();

    AwaitResult<QJsonValue> call;
    a.callFunction<QJsonValue>("softphone-provision", QJsonObject{{"aktion", "status"}}, before, &f_->owner(),
                               anyJson(), call.callback());
    QVERIFY(call.wait());

    QCOMPARE(refreshRequests(f_->service()), 1);
    const bool succeeds = !secondAlsoRejected && !refreshTokenRevoked;
    QCOMPARE(call.result().ok(), succeeds);
    // Two requests are the first try and its repeat. When the renewal is refused there is no new
    // token to repeat with, so it stays at one.
    QCOMPARE(f_->service().requestCount("/functions/v1/softphone-provision"), refreshTokenRevoked ? 1 : 2);
    // The caller gets the same error whether the renewal was refused or the repeat was rejected;
    // only the state of the account tells the two apart.
    if (!succeeds) QCOMPARE(*call.error(), ZelvanoError::sessionExpired());
    // A refused renewal ends the session in memory and in the keychain, with one log line and one
    // change to no session. The SIP settings are not revoked and the email stays known.
    if (refreshTokenRevoked) {
        QCOMPARE(a.phase(), ZelvanoPhase::sessionExpired());
        QVERIFY(!a.isSignedIn());
        QVERIFY(!f_->storedSession());
        QCOMPARE(f_->probe().log, QStringList{"Zelvano: Sitzung abgelaufen (Sitzung)"});
        QCOMPARE(f_->probe().sessionChanges, (QList<std::optional<ZelvanoSession>>{std::nullopt}));
        QCOMPARE(f_->probe().sipRevoked, 0);
        QCOMPARE(a.email(), QString("anna@example.de"));
    } else {
        // A second rejection fails only the call. The renewal itself worked, so the account stays
        // ready and keeps the new session, in memory and stored.
        QCOMPARE(a.phase(), ZelvanoPhase::ready());
        QVERIFY(a.session() != std::optional<ZelvanoSession>(before));
        QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), a.session());
    }
}

void TestAccountRefresh::provisioningWithRejectedRenewalExpiresTheSession()
{
    signInWithSecondsLeft(1800);
    ZelvanoAccount &a = f_->account();
    // Both are needed: the expired access token makes the service reject the provisioning, and the
    // revoked refresh token then makes the renewal fail.
    f_->service().expireAllAccessTokens();
    f_->service().revokeRefreshTokens();

    QVERIFY(AccountFixture::run([&](auto done) { a.reprovision("manuell", {}, done); }));

    QCOMPARE(a.phase(), ZelvanoPhase::sessionExpired());
    QVERIFY(!a.isSignedIn());
    QVERIFY(!f_->storedSession());
    // Reported once, by the renewal: the provisioning's own answer belongs to the dropped session.
    QCOMPARE(f_->probe().log, QStringList{"Zelvano: Sitzung abgelaufen (Sitzung)"});
    // The status learned at the sign-in outlives the expired session.
    QVERIFY(a.hasStatus());

    // Only a sign-in leaves the expired phase.
    a.handleAppStart();
    // With no session left, neither the app start nor another provisioning may move the phase away
    // from expired.
    QVERIFY(AccountFixture::run([&](auto done) { a.reprovision("manuell", {}, done); }));
    QCOMPARE(a.phase(), ZelvanoPhase::sessionExpired());
    QVERIFY(f_->signInAnna());
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
}

void TestAccountRefresh::withoutSessionNothingIsSent()
{
    ZelvanoAccount &a = f_->account();
    AwaitResult<ZelvanoSession> session;
    // The account has never been signed in here, so the answer has to be an error rather than a
    // renewal.
    a.validSession(&f_->owner(), session.callback());
    QVERIFY(session.wait());
    QCOMPARE(*session.error(), ZelvanoError::sessionExpired());

    // A stale session of a signed-out account is not renewed: that would sign it in again.
    const ZelvanoSession stale = f_->service().issueSession("user-anna", f_->clock().now().addSecs(10));
    AwaitResult<ZelvanoSession> renewed;
    a.refreshSession(stale, &f_->owner(), renewed.callback());
    QVERIFY(renewed.wait());
    QCOMPARE(*renewed.error(), ZelvanoError::sessionExpired());
    // Counted over all paths. issueSession creates the stale session directly in the fake service
    // and adds no request of its own.
    QCOMPARE(f_->service().requestCount(), 0);
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!f_->storedSession());
}

// WHEN the user signs out while a renewal is on its way THEN its answer, arriving after the
// sign-out, does not bring the session back.
void TestAccountRefresh::signOutWhileRenewalInFlight()
{
    signInWithSecondsLeft(1800);
    ZelvanoAccount &a = f_->account();
    // The rejected read is what sets off the renewal, as 1800 s are left; the next line then holds
    // back the renewal's answer.
    f_->service().failNext("/rest/v1/contacts", 401);
    f_->service().stallNext("/auth/v1/token");
    AwaitResult<QJsonArray> read;
    authorisedSelect(a, "contacts", {}, &f_->owner(), read.callback());
    // One stalled request means the renewal has reached the service and waits there. Signing out
    // earlier would test a different order of events.
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));

    QVERIFY(AccountFixture::run([&](auto done) { a.signOut(done); }));
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    // Forgets what the sign-out itself reported, so the empty lists checked below speak only of
    // the late answer.
    f_->probe().clear();

    f_->service().releaseStalledWithAnswers();
    QVERIFY(read.wait());
    QVERIFY(!read.result().ok());
    // The waiting read still gets an answer, but as cancelled: its session was given up by the
    // user and did not expire.
    QVERIFY(read.result().failure().isCancelled());
    AccountFixture::settle();

    QVERIFY(!a.isSignedIn());
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!f_->storedSession());
    QVERIFY(f_->probe().sessionChanges.isEmpty());
    QVERIFY(f_->probe().phases.isEmpty());
    // Only the first, rejected read was sent; a repeat would have needed a session that no longer
    // exists.
    QCOMPARE(f_->service().requestCount("/rest/v1/contacts"), 1);
}

// Here the session is replaced rather than dropped: the late renewal for Anna must not overwrite
// the session of Bert, in memory or in the keychain.
void TestAccountRefresh::signInAsOtherUserWhileRenewalInFlight()
{
    signInWithSecondsLeft(1800);
    ZelvanoAccount &a = f_->account();
    f_->service().failNext("/rest/v1/contacts", 401);
    f_->service().stallNext("/auth/v1/token");
    AwaitResult<QJsonArray> read;
    authorisedSelect(a, "contacts", {}, &f_->owner(), read.callback());
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));

    // Signing in uses the token path too, but only one request on it was stalled, so this one is
    // answered while Anna's renewal still waits.
    QVERIFY(f_->signIn(AccountFixture::kBertEmail, AccountFixture::kBertPassword));
    const ZelvanoSession bert = *a.session();
    QCOMPARE(bert.userId, QString("user-bert"));

    f_->service().releaseStalledWithAnswers();
    QVERIFY(read.wait());
    QVERIFY(!read.result().ok());
    QVERIFY(read.result().failure().isCancelled());
    AccountFixture::settle();

    QCOMPARE(a.session(), std::optional<ZelvanoSession>(bert));
    QCOMPARE(ZelvanoSession::fromJson(*f_->storedSession()), std::optional<ZelvanoSession>(bert));
    // Only the last entry matters, as the list also holds the changes made by the switch of user.
    QCOMPARE(f_->probe().sessionChanges.last(), std::optional<ZelvanoSession>(bert));
    QCOMPARE(a.nebenstelleId(), QString("nst-user-bert"));
}

void TestAccountRefresh::signOutWhileProvisioningInFlight_data()
{
    QTest::addColumn<bool>("fromSignIn");
    QTest::newRow("provisioning of the sign-in") << true;
    QTest::newRow("provisioning at start") << false;
}

// WHEN the user signs out while this device is being provisioned THEN the provisioning answer,
// arriving afterwards, hands on no SIP settings and changes no phase.
void TestAccountRefresh::signOutWhileProvisioningInFlight()
{
    QFETCH(bool, fromSignIn);
    bool provisioningDone = false;
    // The stall must be set just before the provisioning it is meant for. In the first case the
    // sign-in provisions by itself; in the second the sign-in has to finish first, and the
    // provisioning after the restart is held.
    if (fromSignIn) {
        f_->service().stallNext("/functions/v1/softphone-provision");
        f_->account().signIn(AccountFixture::kAnnaEmail, AccountFixture::kAnnaPassword,
                             [&] { provisioningDone = true; });
    } else {
        QVERIFY(f_->signInAnna());
        f_->service().stallNext("/functions/v1/softphone-provision");
        f_->restart().handleAppStart();
        // handleAppStart takes no callback, so there is no end to wait for; in this case settle()
        // alone gives the late answer time to arrive.
        provisioningDone = true;
    }
    // Taken only after the branches, because the second one restarts the fixture.
    ZelvanoAccount &current = f_->account();
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
    QCOMPARE(current.phase(), ZelvanoPhase::provisioning());
    f_->probe().clear();

    QVERIFY(AccountFixture::run([&](auto done) { current.signOut(done); }));
    QCOMPARE(current.phase(), ZelvanoPhase::signedOut());
    // The sign-out may report phases of its own. The count is taken before the release, so any
    // further entry would come from the late answer.
    const int phaseChanges = int(f_->probe().phases.size());

    f_->service().releaseStalledWithAnswers();
    QVERIFY(AccountFixture::waitUntil([&] { return provisioningDone; }));
    AccountFixture::settle();

    QVERIFY(f_->probe().sipSettings.isEmpty());
    QCOMPARE(f_->probe().phases.size(), phaseChanges);
    QCOMPARE(current.phase(), ZelvanoPhase::signedOut());
    QCOMPARE(current.lastProvisionedAt(), std::nullopt);
    QVERIFY(!current.hasStatus());
    QVERIFY(f_->probe().lines("Zelvano: Nebenstelle").isEmpty());
    QVERIFY(!f_->storedSession());
    // Exactly one revocation is expected: the sign-out withdraws the device even though its
    // provisioning was never finished here.
    QCOMPARE(f_->provisioning().revocations().size(), 1);
}

void TestAccountRefresh::signOutWhileSignInInFlight()
{
    ZelvanoAccount &a = f_->account();
    // The token path also serves the password sign-in, so this holds the sign-in before any
    // session exists.
    f_->service().stallNext("/auth/v1/token");
    bool signInDone = false;
    a.signIn(AccountFixture::kAnnaEmail, AccountFixture::kAnnaPassword, [&] { signInDone = true; });
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
    QCOMPARE(a.phase(), ZelvanoPhase::signingIn());

    QVERIFY(AccountFixture::run([&](auto done) { a.signOut(done); }));
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());

    f_->service().releaseStalledWithAnswers();
    // The callback of the sign-in still runs after the sign-out, so a caller waiting on it is not
    // left hanging; only its result is dropped.
    QVERIFY(AccountFixture::waitUntil([&] { return signInDone; }));
    AccountFixture::settle();

    QVERIFY(!a.isSignedIn());
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!f_->storedSession());
    // A sign-in that was overtaken must stop before the next step, so the device is never
    // registered.
    QVERIFY(f_->provisioning().registrations().isEmpty());
    QVERIFY(f_->probe().lines("Zelvano: angemeldet").isEmpty());
}

void TestAccountRefresh::signOutWhileStatusInFlight()
{
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->restart();
    f_->service().stallNext("/functions/v1/softphone-provision");
    bool statusDone = false;
    a.refreshStatus([&] { statusDone = true; });
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));

    QVERIFY(AccountFixture::run([&](auto done) { a.signOut(done); }));
    f_->service().releaseStalledWithAnswers();
    // As with the sign-in, the callback comes although the answer is discarded.
    QVERIFY(AccountFixture::waitUntil([&] { return statusDone; }));

    QVERIFY(!a.hasStatus());
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
}

// The tests need an event loop for timers and network answers but no GUI. The .moc include below
// is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountRefresh)
#include "tst_account_refresh.moc"
