// Sign-in by pairing code against the fake service over HTTPS in virtual time, with the
// session in a real keyring: the code is submitted, the device polls while the test (as the
// dashboard) approves, denies or lets the pairing expire, the approval is redeemed, stored and
// provisioned. Failures, odd poll intervals, failing polls, cancellation at every wait, a
// sign-out during the wait and a pairing overtaken by other work.

#include "account_fixture.h"
#include "fake_pairing.h"
#include "keyring.h"

#include "platform/libsecret_store.h"
#include "service/device_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace kavoro;
using namespace std::chrono_literals;
using testsupport::AccountFixture;
using testsupport::FakePairing;

using Setup = std::function<void(AccountFixture &, FakePairing &)>;
// Lets a table row carry code: failedPairings_data stores a function per row that prepares the
// service for that failure.
Q_DECLARE_METATYPE(Setup)

namespace kavoro {
// QCOMPARE finds this overload by argument-dependent lookup, which is why it sits in the namespace
// of the phase type. Without it a failed comparison would not show the two phases. The test
// library frees the result with delete[], so it has to be allocated as qstrdup does it.
inline char *toString(const ZelvanoPhase &phase)
{
    // Indexed by the numeric value of the phase kind, so the order must match the enumeration and
    // a new kind needs an entry here.
    static const char *const kinds[] = {"wartetAufFreigabe", "blocked", "signedOut",     "signingIn",
                                        "provisioning",      "ready",   "sessionExpired"};
    return qstrdup(
        QStringLiteral("%1(%2%3)")
            .arg(QLatin1String(kinds[int(phase.kind())]), phase.reason(), phase.until().toString(Qt::ISODateWithMs))
            .toUtf8()
            .constData());
}
} // namespace kavoro

namespace {

// Submitting and polling both go to this path and differ in the member "aktion". A request count
// for it is therefore the submission plus the polls.
const QString kKopplung = QStringLiteral("/functions/v1/softphone-kopplung");
const QString kVerify = QStringLiteral("/auth/v1/verify");
// The user texts and log lines are compared in full, so a changed wording in the account has to be
// repeated here.
const QString kUnavailable = QStringLiteral("Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen.");
const QString kEingereicht = QStringLiteral("Zelvano: Kopplungscode eingereicht, warte auf Freigabe");
const QString kFehlgeschlagen = QStringLiteral("Zelvano: Kopplung fehlgeschlagen");
const QString kAbgebrochen = QStringLiteral("Zelvano: Kopplung abgebrochen");
const QString kUngueltig = QStringLiteral(
    "Der Kopplungscode besteht aus acht Zeichen (z. B. ABCD-EFGH) - bitte aus dem Dashboard uebernehmen.");
const QString kAbgelaufen =
    QStringLiteral("Der Kopplungscode ist abgelaufen - bitte im Dashboard einen neuen Code erzeugen.");

// The account's own lines, without the one-time device identifier line.
QStringList accountLines(const testsupport::AccountProbe &probe)
{
    // Works on a copy, so the probe's own log stays complete for the checks that read it directly.
    QStringList lines = probe.log;
    lines.removeAll(QStringLiteral("Zelvano: neue Geraete-ID erzeugt"));
    return lines;
}

QByteArray errorBody(const char *message)
{
    // The message under "error" is what the user gets to see when the service refuses a request,
    // as the 401 and 429 rows of pollFailures show. For a server error it is left out.
    return QJsonDocument(QJsonObject{{"error", message}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Each test drives a real account object against the fake service. Time stands still until a test
// advances the clock, while requests travel through the event loop. A step is therefore usually a
// pair: advance the clock to fire a timer, then wait until the resulting request has been answered
// and the run sleeps again. Checking right after an advance, without the wait, would look at a
// state in between.
class TestPairingFlow : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome env_;
    // The pairing fake is built on the service and the clock of the fixture, so it is declared
    // after it and goes first on destruction.
    std::unique_ptr<AccountFixture> f_;
    std::unique_ptr<FakePairing> pairing_;

    // Starts a pairing; the flag turns true when the run has ended.
    std::shared_ptr<bool> start(const QString &input)
    {
        // The flag is shared with the callback, so it stays valid even if the run ends after the
        // test has dropped its own pointer. For refused input it is already true when start()
        // returns.
        auto done = std::make_shared<bool>(false);
        f_->account().startKopplung(input, [done] { *done = true; });
        return done;
    }
    // The run sleeps until its next poll: no request in flight, one timer pending.
    bool sleeping() const { return f_->clock().pendingTasks() == 1 && f_->service().stalledCount() == 0; }
    // Waits until `polls` polls have been answered and the run sleeps again.
    bool waitingAfter(int polls)
    {
        // Both conditions are needed: the poll count alone could be reached before the run has set
        // its next timer. The count covers all pairings since init(), so a test with several
        // pairings has to add them up.
        return AccountFixture::waitUntil([&] { return pairing_->polls().size() == polls && sleeping(); });
    }
    // Jumps exactly to the due time of the next timer. Call it while the run sleeps; otherwise the
    // next timer may not be the one for the poll.
    void advanceToNextPoll() { f_->clock().advance(std::chrono::milliseconds(f_->clock().nextDueInMs())); }
    // Moves from poll to poll until the run has ended.
    bool driveToEnd(const std::shared_ptr<bool> &done, int maxPolls = 30)
    {
        // The wait comes before the advance, so round i looks at the state after i polls. The
        // limit ends the loop for a run that would poll forever.
        for (int i = 0; i <= maxPolls; ++i) {
            // Gives up when the run neither ends nor goes back to sleep, for example because a
            // request is still held back by the service.
            if (!AccountFixture::waitUntil([&] { return *done || sleeping(); })) return false;
            if (*done) return true;
            advanceToNextPoll();
        }
        return false;
    }
    // Nothing more reaches the service: time passes, the dashboard approves meanwhile.
    void verifyNothingMoreHappens(const QString &code)
    {
        // Counts and log are taken before the approval, so anything that reacts to it shows up as
        // a difference.
        const int kopplung = f_->service().requestCount(kKopplung);
        const int verify = f_->service().requestCount(kVerify);
        const QStringList log = f_->probe().log;
        // A run that was still polling would now be handed a token and would try to redeem it.
        pairing_->approve(code);
        for (int i = 0; i < 5; ++i) {
            // 60 s is the longest poll interval the account uses, so a poll timer left behind
            // would fire in the first step. Settling after each step lets a request it started
            // arrive and be counted.
            f_->clock().advance(60s);
            AccountFixture::settle(20);
        }
        // A failed check leaves this helper but not the calling test, which goes on and is still
        // reported as failed.
        QCOMPARE(f_->service().requestCount(kKopplung), kopplung);
        QCOMPARE(f_->service().requestCount(kVerify), verify);
        QCOMPARE(f_->probe().log, log);
    }
    void verifyNoSecretInLog(const QString &code)
    {
        // Everything that would let someone else finish or reuse the pairing, plus the tokens of
        // the session if there is one.
        QStringList secrets{code, pairing_->geraeteGeheimnis(code), pairing_->tokenHash(code),
                            pairing_->kopplungId(code)};
        if (f_->account().session())
            secrets << f_->account().session()->accessToken << f_->account().session()->refreshToken;
        // contains() is true for an empty string, so a value the fake does not have would make
        // every log line fail.
        secrets.removeAll(QString());
        for (const QString &line : std::as_const(f_->probe().log))
            for (const QString &secret : std::as_const(secrets)) QVERIFY2(!line.contains(secret), qPrintable(line));
    }

private slots:
    // The test library calls this once, but init() and cleanup() around every data row, so each
    // row starts with a new account, service and clock.
    void initTestCase();
    void init();
    void cleanup();

    void approvedPairingSignsInAndProvisions_data();
    void approvedPairingSignsInAndProvisions();
    void failedPairings_data();
    void failedPairings();
    void failedPairingStartedSignedInKeepsTheStoredSession();
    void pollIntervals_data();
    void pollIntervals();
    void pollFailures_data();
    void pollFailures();
    void cancelled_data();
    void cancelled();
    void signOutDuringTheWait();
    void approvalDuringSignOutIsNotApplied();
    void pairingOvertakenByOtherWorkAppliesNothing();
    void startIsRefusedWhilePairing();
    void inputWithoutValidCode_data();
    void inputWithoutValidCode();
    void noPublicKey();
};

void TestPairingFlow::initTestCase()
{
    QVERIFY(env_.start());
}

void TestPairingFlow::init()
{
    // The keyring lives as long as the whole test program. The entry has to go before the account
    // is created, or the account could find the session of an earlier row.
    keychainDelete(*env_.keychain, "zelvano.session");
    f_ = std::make_unique<AccountFixture>(*env_.keychain);
    QVERIFY(f_->service().isListening());
    pairing_ = std::make_unique<FakePairing>(f_->service(), f_->clock());
}

void TestPairingFlow::cleanup()
{
    // Requests a test has held back are let go before the service is destroyed. The fake pairing
    // goes next, because it works on the fixture's service and clock.
    f_->service().releaseStalled();
    pairing_.reset();
    f_.reset();
    keychainDelete(*env_.keychain, "zelvano.session");
}

void TestPairingFlow::approvedPairingSignsInAndProvisions_data()
{
    // The three rows use different spellings of the same code, and the test expects the same
    // normalised code in the submission for all of them.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("dashboardEmail"); // empty: the approval names none
    QTest::addColumn<bool>("signInAnswerNamesEmail");

    // clang-format off
    QTest::newRow("typed code, e-mail from the sign-in answer") << "anna-2345" << "" << true;
    QTest::newRow("pasted link") << " https://app.zelvano.de/koppeln?code=ANNA-2345\n" << "" << true;
    QTest::newRow("e-mail from the approval when the sign-in answer names none")
        << "ANNA 2345" << "anna-ohne-mail@example.de" << false;
    // clang-format on
}

void TestPairingFlow::approvedPairingSignsInAndProvisions()
{
    QFETCH(QString, input);
    QFETCH(QString, dashboardEmail);
    QFETCH(bool, signInAnswerNamesEmail);
    const QString code = QStringLiteral("ANNA2345");
    // This second user gets the same extension number and SIP user as the first one, so the checks
    // on log lines and SIP settings below hold for all rows. The last argument of addUser makes
    // the sign-in answer leave out the e-mail.
    if (!signInAnswerNamesEmail) {
        f_->service().addUser("anna-ohne-mail@example.de", "x", "user-anna2", false);
        f_->provisioning().addExtension("user-anna2", "21", "anna21", "sip-pass-anna");
    }
    pairing_->showCode(code, signInAnswerNamesEmail ? "user-anna" : "user-anna2");
    ZelvanoAccount &a = f_->account();
    auto &probe = f_->probe();

    auto done = start(input);
    // The phase changes inside start(), before the submission has been answered, so the interface
    // can react at once.
    QCOMPARE(a.phase(), ZelvanoPhase::signingIn());
    QVERIFY(a.kopplungTask());

    // Submitted: the device waits for the approval until the code's end.
    QVERIFY(waitingAfter(0));
    QCOMPARE(pairing_->submissions().size(), 1);
    const QJsonObject submission = pairing_->submissions().first();
    // The whole object is compared, so an additional member would fail too. The code is the
    // normalised one, whatever the input looked like.
    QCOMPARE(submission, (QJsonObject{{"aktion", "einreichen"},
                                      {"code", code},
                                      {"plattform", "linux"},
                                      {"geraete_name", DeviceIdentity::geraeteName()},
                                      {"app_version", DeviceIdentity::appVersion()}}));
    const testsupport::FakeRequest request = f_->service().lastRequest(kKopplung);
    // Nobody is signed in yet, so the request carries the public key instead of an access token.
    QCOMPARE(request.bearer(), f_->service().anonKey());
    QCOMPARE(a.phase(), ZelvanoPhase::wartetAufFreigabe(pairing_->laeuftAb(code)));
    // The clock has not moved since the code was shown, so its end is still the full default
    // lifetime of 300 s away.
    QCOMPARE(a.phase().until(), f_->clock().now().addSecs(300));
    QCOMPARE(accountLines(probe), QStringList{kEingereicht});
    // The submission answer names no interval here, so the default of 2 s applies.
    QCOMPARE(f_->clock().nextDueInMs(), qint64(2000));

    // Polled twice while the user looks for the approval button.
    advanceToNextPoll();
    QVERIFY(waitingAfter(1));
    advanceToNextPoll();
    QVERIFY(waitingAfter(2));
    // A poll identifies itself by the identifier and the secret from the submission answer; the
    // code itself is not sent again.
    for (const QJsonObject &poll : pairing_->polls())
        QCOMPARE(poll, (QJsonObject{{"aktion", "abholen"},
                                    {"kopplung_id", pairing_->kopplungId(code)},
                                    {"geraete_geheimnis", pairing_->geraeteGeheimnis(code)}}));
    QCOMPARE(a.phase(), ZelvanoPhase::wartetAufFreigabe(pairing_->laeuftAb(code)));
    QVERIFY(!*done);

    // The approval is picked up by the poll at 6 s, the third one, since nothing informs the
    // device directly.
    pairing_->approve(code, dashboardEmail.isEmpty() ? std::nullopt : std::optional<QString>(dashboardEmail));
    advanceToNextPoll();
    QVERIFY(AccountFixture::waitUntil([&] { return *done; }));

    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    // signingIn appears twice: first while the code is submitted, then while the token from the
    // approval is redeemed.
    QCOMPARE(probe.phases,
             (QList<ZelvanoPhase>{ZelvanoPhase::signingIn(), ZelvanoPhase::wartetAufFreigabe(pairing_->laeuftAb(code)),
                                  ZelvanoPhase::signingIn(), ZelvanoPhase::provisioning(), ZelvanoPhase::ready()}));
    QCOMPARE(accountLines(probe), (QStringList{kEingereicht, "Zelvano: per Kopplung angemeldet",
                                               "Zelvano: Nebenstelle 21 provisioniert (Kopplung)"}));
    QCOMPARE(a.signInError(), std::nullopt);
    QCOMPARE(a.kopplungTask(), nullptr);
    // The hash from the approval is passed on unchanged.
    QCOMPARE(f_->service().lastRequest(kVerify).json().value("token_hash").toString(), pairing_->tokenHash(code));

    // The session is the one the token was redeemed for, kept in the keyring.
    QVERIFY(a.isSignedIn());
    // The e-mail from the sign-in answer is used when there is one; the one from the approval
    // fills the gap.
    QCOMPARE(a.email(), signInAnswerNamesEmail ? QString("anna@example.de") : dashboardEmail);
    QVERIFY(f_->service().isValidAccessToken(a.session()->accessToken));
    const std::optional<QByteArray> stored = f_->storedSession();
    QVERIFY(stored);
    // Reading the stored bytes back has to give the session in memory, so this checks writing and
    // reading together.
    QCOMPARE(ZelvanoSession::fromJson(*stored), a.session());
    QCOMPARE(probe.sipSettings.size(), 1);
    QCOMPARE(probe.sipSettings.first().user, QString("anna21"));
    QCOMPARE(f_->provisioning().registrations().size(), 1);
    verifyNoSecretInLog(code);

    // The pairing is over: no more polls.
    const int polls = pairing_->polls().size();
    // 600 s is twice the lifetime of the code and would have room for 300 polls at 2 s.
    f_->clock().advance(600s);
    AccountFixture::settle(50);
    QCOMPARE(pairing_->polls().size(), polls);
}

void TestPairingFlow::failedPairings_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    // Requests to the pairing function (submit included); -1: not checked.
    QTest::addColumn<int>("requests");

    // The functions below capture the code by value, because they run after this function has
    // returned.
    const QString code = QStringLiteral("ANNA2345");
    // clang-format off
    QTest::newRow("denied") << Setup([code](AccountFixture &, FakePairing &p) { p.deny(code); })
                            << "anna-2345" << "Die Anmeldung wurde im Dashboard abgelehnt." << 2;
    // clang-format on
    QTest::newRow("expired in the dashboard")
        << Setup([code](AccountFixture &, FakePairing &p) { p.expire(code); }) << "anna-2345" << kAbgelaufen << 2;
    QTest::newRow("expired in time, told by the service")
        << Setup([code](AccountFixture &, FakePairing &p) { p.showCode(code, "user-anna", 9s); }) << "anna-2345"
        << kAbgelaufen << 6; // polls at 2, 4, 6, 8 and 10 s
    QTest::newRow("expired in time, service still says wartet") << Setup([code](AccountFixture &, FakePairing &p) {
        p.showCode(code, "user-anna", 7s);
        p.setIgnoresExpiry(true);
    }) << "anna-2345" << kAbgelaufen << 5; // the "wartet" at 8 s ends it, no poll at 10 s
    QTest::newRow("approved without a token")
        << Setup([](AccountFixture &, FakePairing &p) {
               // Replaces a single poll answer; later polls would get the regular ones again. The
               // count of 2 shows that no later poll follows.
               p.answerNextPoll(QJsonObject{{"status", "freigegeben"}, {"email", "anna@example.de"}});
               // clang-format off
    }) << "anna-2345" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort der Kopplung)" << 2;
    // clang-format on
    QTest::newRow("approved with an empty token")
        << Setup([](AccountFixture &, FakePairing &p) {
               p.answerNextPoll(QJsonObject{{"status", "freigegeben"}, {"token_hash", ""}});
               // clang-format off
    }) << "anna-2345" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort der Kopplung)" << 2;
    // clang-format on
    QTest::newRow("status with a capital letter")
        << Setup([](AccountFixture &, FakePairing &p) {
               // The status is compared with its case. Although a token is included, this is not
               // an approval, and nothing is redeemed.
               p.answerNextPoll(QJsonObject{{"status", "Freigegeben"}, {"token_hash", "t"}});
               // clang-format off
    }) << "anna-2345" << "Die Kopplung ist fehlgeschlagen - bitte im Dashboard einen neuen Code erzeugen." << 2;
    // clang-format on
    QTest::newRow("unknown status") << Setup([](AccountFixture &, FakePairing &p) {
        p.answerNextPoll(QJsonObject{{"status", "storniert"}});
        // clang-format off
    }) << "anna-2345" << "Die Kopplung ist fehlgeschlagen - bitte im Dashboard einen neuen Code erzeugen." << 2;
    // clang-format on
    // An unreadable answer fails like a lost connection: passed over until the code's end.
    QTest::newRow("unreadable poll answers until the end")
        << Setup([code](AccountFixture &, FakePairing &p) {
               // The polls come at 2, 4 and 6 s and the code ends at 5 s. The first two bad
               // answers are passed over, the third is reported; with the submission that makes 4
               // requests.
               p.showCode(code, "user-anna", 5s);
               for (int i = 0; i < 3; ++i) p.answerNextPoll(QJsonObject{{"status", 5}});
               // clang-format off
    }) << "anna-2345" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort der Kopplung)" << 4;
    // clang-format on
    QTest::newRow("token that cannot be redeemed")
        << Setup([](AccountFixture &, FakePairing &p) {
               // The count covers the pairing function, so the attempt to redeem the token at the
               // other path is not in it.
               p.answerNextPoll(QJsonObject{{"status", "freigegeben"}, {"token_hash", "laengst-verbraucht"}});
               // clang-format off
    }) << "anna-2345" << "Die Freigabe konnte nicht eingeloest werden - bitte im Dashboard erneut koppeln." << 2;
    // The code is well-formed and therefore sent, but the fake has not been told about it. The
    // text shown to the user is the one from the service.
    QTest::newRow("code unknown to the service") << Setup([](AccountFixture &, FakePairing &) {}) << "ZZZZ-2345"
                                                 << "Kopplungscode unbekannt oder bereits verwendet" << 1;
    // clang-format on
    QTest::newRow("submit refused without a message")
        << Setup([](AccountFixture &f, FakePairing &) { f.service().failNext(kKopplung, 429, "zu viel"); })
        << "anna-2345" << kUnavailable << 1;
    // The message "intern" of a server error is not shown to the user; the general text takes its
    // place.
    QTest::newRow("submit hits a server error")
        << Setup([](AccountFixture &f, FakePairing &) { f.service().failNext(kKopplung, 500, errorBody("intern")); })
        << "anna-2345" << kUnavailable << 1;
    QTest::newRow("unreadable submit answer")
        << Setup([](AccountFixture &f, FakePairing &) {
               f.service().failNext(kKopplung, 200,
                                    R"({"kopplung_id":"k","geraete_geheimnis":"g","laeuft_ab":"bald"})");
               // clang-format off
    }) << "anna-2345" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort der Kopplung)" << 1;
    // clang-format on
    QTest::newRow("submit answer with the interval as text")
        << Setup([](AccountFixture &, FakePairing &p) {
               // The interval is optional, but of the wrong type it spoils the whole answer. The
               // pairing ends before the first poll.
               p.setSubmitExtras(QJsonObject{{"abfrage_intervall_s", "2"}});
               // clang-format off
    }) << "anna-2345" << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort der Kopplung)" << 1;
    // clang-format on
}

void TestPairingFlow::failedPairings()
{
    QFETCH(Setup, setup);
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(int, requests);
    const QString code = QStringLiteral("ANNA2345");
    pairing_->showCode(code, "user-anna");
    // Runs after the code has been shown with the default lifetime, so a row that calls showCode
    // again replaces that lifetime with its own.
    setup(*f_, *pairing_);
    ZelvanoAccount &a = f_->account();

    auto done = start(input);
    QVERIFY(driveToEnd(done));

    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QCOMPARE(a.signInError(), std::optional<QString>(text));
    // The failure line has to be the last one and appear once, so neither a second report nor
    // later work is logged.
    QCOMPARE(accountLines(f_->probe()).last(), kFehlgeschlagen);
    QCOMPARE(accountLines(f_->probe()).count(kFehlgeschlagen), 1);
    if (requests >= 0) QCOMPARE(f_->service().requestCount(kKopplung), requests);
    QVERIFY(!a.isSignedIn());
    QVERIFY(!f_->storedSession());
    QVERIFY(f_->provisioning().registrations().isEmpty());
    QCOMPARE(a.kopplungTask(), nullptr);
    verifyNoSecretInLog(code);
    verifyNothingMoreHappens(code);

    // The user can start again at once with a new code.
    pairing_->showCode("ANNA6789", "user-anna");
    // The fake keeps these settings until they are changed, so those of the row are undone before
    // the second pairing.
    pairing_->setIgnoresExpiry(false);
    pairing_->setSubmitExtras({});
    // Approved before the start, so the first poll already brings the token.
    pairing_->approve("ANNA6789");
    done = start("ANNA-6789");
    // The old error text is cleared by the start itself, not by the success at the end.
    QCOMPARE(a.signInError(), std::nullopt);
    QVERIFY(driveToEnd(done));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
}

void TestPairingFlow::failedPairingStartedSignedInKeepsTheStoredSession()
{
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    // Kept by value, so the comparison at the end is with the session as it was before the
    // pairing.
    const std::optional<ZelvanoSession> anna = a.session();
    pairing_->showCode("BERT2345", "user-bert");
    pairing_->deny("BERT2345");

    auto done = start("BERT2345");
    QVERIFY(driveToEnd(done));

    // The phase is signedOut although the earlier session is still there, in memory and in the
    // keyring. Phase and session have to be looked at separately after a failed pairing.
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QCOMPARE(a.signInError(), std::optional<QString>("Die Anmeldung wurde im Dashboard abgelehnt."));
    QCOMPARE(a.session(), anna);
    // If the entry were missing, the empty bytes would make this a failed comparison and not an
    // access to an empty optional.
    QCOMPARE(ZelvanoSession::fromJson(f_->storedSession().value_or(QByteArray())), anna);
}

void TestPairingFlow::pollIntervals_data()
{
    QTest::addColumn<QJsonValue>("submitted"); // undefined: not sent
    QTest::addColumn<QJsonArray>("polled");    // per poll answer; null: not sent
    QTest::addColumn<QList<int>>("waits");     // ms: after the submit answer, then after each poll

    const QJsonValue none(QJsonValue::Undefined);
    QTest::newRow("none named") << none << QJsonArray{QJsonValue(), QJsonValue()} << QList<int>{2000, 2000, 2000};
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QJsonArray{QJsonValue()} << QList<int>{2000, 2000};
    // Values below one second are raised to 1 s, so zero or a negative interval cannot turn into
    // polling without a pause.
    QTest::newRow("zero") << QJsonValue(0) << QJsonArray{QJsonValue()} << QList<int>{1000, 1000};
    QTest::newRow("negative") << QJsonValue(-5) << QJsonArray{QJsonValue()} << QList<int>{1000, 1000};
    QTest::newRow("absurdly long") << QJsonValue(100000) << QJsonArray{QJsonValue()} << QList<int>{60000, 60000};
    // 1e15 does not fit into a 32-bit int; it has to end at the upper limit of 60 s and not wrap
    // around to a short or negative wait.
    QTest::newRow("beyond any clock") << QJsonValue(1e15) << QJsonArray{} << QList<int>{60000};
    // Step by step: 3 gives 3000 ms, 5 gives 5000, an answer without an interval keeps 5000, 0 and
    // -7 give 1000, and 100000, 60 and 61 all give 60000. There is one wait more than there are
    // poll answers.
    QTest::newRow("changed by the poll answers") << QJsonValue(3) << QJsonArray{5, QJsonValue(), 0, -7, 100000, 60, 61}
                                                 << QList<int>{3000, 5000, 5000, 1000, 1000, 60000, 60000, 60000};
}

void TestPairingFlow::pollIntervals()
{
    QFETCH(QJsonValue, submitted);
    QFETCH(QJsonArray, polled);
    QFETCH(QList<int>, waits);
    const QString code = QStringLiteral("ANNA2345");
    // An hour keeps the end of the code out of the way; the longest row advances the clock by 135
    // s.
    pairing_->showCode(code, "user-anna", 3600s);
    if (!submitted.isUndefined()) pairing_->setSubmitExtras(QJsonObject{{"abfrage_intervall_s", submitted}});

    auto done = start(code);
    QVERIFY(waitingAfter(0));
    QCOMPARE(f_->clock().nextDueInMs(), qint64(waits.first()));
    for (int i = 0; i < polled.size(); ++i) {
        // Set before the clock moves, because the poll is answered with whatever the fake holds at
        // that moment. A null in the table means that the member is left out, not that null is
        // sent.
        pairing_->setPollExtras(polled.at(i).isNull() ? QJsonObject{}
                                                      : QJsonObject{{"abfrage_intervall_s", polled.at(i)}});
        advanceToNextPoll();
        QVERIFY(waitingAfter(i + 1));
        QCOMPARE(f_->clock().nextDueInMs(), qint64(waits.at(i + 1)));
    }
    QCOMPARE(f_->account().phase().kind(), ZelvanoPhase::Kind::WartetAufFreigabe);
    // A changed interval is not logged.
    QCOMPARE(accountLines(f_->probe()), QStringList{kEingereicht});

    // The run would otherwise still be asleep when the row ends. Waiting for its callback lets it
    // finish before cleanup() destroys the fixture.
    f_->account().kopplungTask()->cancel();
    QVERIFY(AccountFixture::waitUntil([&] { return *done; }));
}

void TestPairingFlow::pollFailures_data()
{
    QTest::addColumn<int>("lifetimeS");
    // The rows show the rule: a missing answer or a 5xx status is passed over while the code is
    // valid and reported once it has ended, whereas a 4xx status ends the pairing at once.
    QTest::addColumn<int>("status"); // 0: the poll gets no answer at all
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // empty: the failure is passed over

    QTest::newRow("no answer before the end") << 600 << 0 << QByteArray() << "";
    QTest::newRow("server error before the end") << 600 << 503 << errorBody("wartung") << "";
    QTest::newRow("gateway page before the end") << 600 << 502 << QByteArray("<html>bad gateway</html>") << "";
    QTest::newRow("no answer past the end")
        << 10 << 0 << QByteArray() << "Keine Verbindung zu Zelvano: Zeitueberschreitung";
    // The first poll is due at 2 s, exactly at the end of the code. The failure is reported, so
    // the end itself no longer counts as waiting time.
    QTest::newRow("server error at the end") << 2 << 503 << QByteArray() << kUnavailable;
    QTest::newRow("refused long before the end")
        << 600 << 401 << errorBody("Kopplung nicht erlaubt") << "Kopplung nicht erlaubt";
    QTest::newRow("too many requests") << 600 << 429 << errorBody("Zu viele Anfragen") << "Zu viele Anfragen";
}

void TestPairingFlow::pollFailures()
{
    QFETCH(int, lifetimeS);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    const QString code = QStringLiteral("ANNA2345");
    pairing_->showCode(code, "user-anna", std::chrono::seconds(lifetimeS));
    ZelvanoAccount &a = f_->account();

    auto done = start(code);
    QVERIFY(waitingAfter(0));
    if (status == 0) {
        // Has to be set before the clock moves, as it applies to the next request to that path.
        f_->service().stallNext(kKopplung);
        advanceToNextPoll();
        QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
        // Nothing moves on the connection: the client gives up after its idle limit.
        f_->clock().advance(15s);
    } else {
        f_->service().failNext(kKopplung, status, body);
        advanceToNextPoll();
    }

    if (!text.isEmpty()) {
        QVERIFY(AccountFixture::waitUntil([&] { return *done; }));
        QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
        QCOMPARE(a.signInError(), std::optional<QString>(text));
        QCOMPARE(accountLines(f_->probe()), (QStringList{kEingereicht, kFehlgeschlagen}));
        verifyNothingMoreHappens(code);
        return;
    }

    // Passed over silently: the same interval, the next poll goes on as if it said "wartet".
    QVERIFY(AccountFixture::waitUntil([&] { return f_->clock().pendingTasks() == 1; }));
    // driveToEnd waits for sleeping(), which wants no request held back by the service, so the one
    // the client has given up on is let go first.
    f_->service().releaseStalled();
    // The pause before the next poll starts anew after the failure and is not lengthened by it.
    QCOMPARE(f_->clock().nextDueInMs(), qint64(2000));
    QCOMPARE(a.phase(), ZelvanoPhase::wartetAufFreigabe(pairing_->laeuftAb(code)));
    QCOMPARE(accountLines(f_->probe()), QStringList{kEingereicht});
    QCOMPARE(a.signInError(), std::nullopt);
    pairing_->approve(code);
    QVERIFY(driveToEnd(done));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(accountLines(f_->probe()), (QStringList{kEingereicht, "Zelvano: per Kopplung angemeldet",
                                                     "Zelvano: Nebenstelle 21 provisioniert (Kopplung)"}));
}

void TestPairingFlow::cancelled_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("moment");

    // Every starting phase is combined with every moment, which makes 15 rows.
    for (const char *before : {"signedOut", "ready", "blocked"})
        for (const char *moment :
             {"before the run began", "while submitting", "between polls", "while polling", "while redeeming"})
            QTest::addRow("%s, %s", before, moment) << QString(before) << QString(moment);
}

void TestPairingFlow::cancelled()
{
    QFETCH(QString, before);
    QFETCH(QString, moment);
    ZelvanoAccount &a = f_->account();
    // "blocked" needs a signed-in user too; the 423 below then moves the account from ready to
    // blocked.
    if (before != QLatin1String("signedOut")) QVERIFY(f_->signInAnna());
    if (before == QLatin1String("blocked"))
        a.handleFailure(ZelvanoError::server(423, "gesperrt"), QStringLiteral("Status"));
    // Copies of everything a pairing could touch, compared after the cancellation.
    const ZelvanoPhase phaseBefore = a.phase();
    const std::optional<ZelvanoSession> sessionBefore = a.session();
    const std::optional<QByteArray> storedBefore = f_->storedSession();
    const QStringList linesBefore = accountLines(f_->probe());
    const QString code = QStringLiteral("BERT2345");
    pairing_->showCode(code, "user-bert");

    // The submission leaves soon after start(), so the service has to be told beforehand to hold
    // it back.
    if (moment == QLatin1String("while submitting")) f_->service().stallNext(kKopplung);
    auto done = start(code);
    if (moment == QLatin1String("while submitting")) {
        QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
    } else if (moment != QLatin1String("before the run began")) {
        // The remaining moments all begin with an accepted submission. "between polls" needs
        // nothing more, as the run is asleep now.
        QVERIFY(waitingAfter(0));
        if (moment == QLatin1String("while polling")) {
            f_->service().stallNext(kKopplung);
            advanceToNextPoll();
            QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
        } else if (moment == QLatin1String("while redeeming")) {
            pairing_->approve(code);
            // Holds back the redeeming request, so the cancellation arrives when the approval is
            // known but no session exists yet.
            f_->service().stallNext(kVerify);
            advanceToNextPoll();
            QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
            QCOMPARE(a.phase(), ZelvanoPhase::signingIn());
        }
    }

    // For "before the run began" the event loop has not run since start(), so the cancellation
    // comes before the first request. The count of 0 below confirms it.
    a.kopplungTask()->cancel();
    QVERIFY(AccountFixture::waitUntil([&] { return *done; }));

    // Back where the user was before, with nothing of the pairing applied.
    QCOMPARE(a.phase(), phaseBefore);
    QCOMPARE(a.session(), sessionBefore);
    QCOMPARE(f_->storedSession(), storedBefore);
    QCOMPARE(a.signInError(), std::nullopt);
    QCOMPARE(a.kopplungTask(), nullptr);
    // Lines from before the pairing are skipped. One cancellation line is expected whatever the
    // moment, and no failure line, because cancelling is not an error.
    QCOMPARE(accountLines(f_->probe()).mid(linesBefore.size()).filter("Kopplung abgebrochen"),
             QStringList{kAbgebrochen});
    QVERIFY(!accountLines(f_->probe()).contains(kFehlgeschlagen));
    if (moment == QLatin1String("before the run began")) QCOMPARE(f_->service().requestCount(kKopplung), 0);
    // Let go without answers, after which the service must not see anything new from the cancelled
    // run.
    f_->service().releaseStalled();
    verifyNothingMoreHappens(code);
    QCOMPARE(a.phase(), phaseBefore);
    QCOMPARE(a.session(), sessionBefore);
    // No change of user was reported, so the approval for the other user had no effect on the
    // account.
    QVERIFY(f_->probe().userSwitches.isEmpty());

    // And a new pairing can start from there.
    pairing_->showCode("BERT6789", "user-bert");
    pairing_->approve("BERT6789");
    done = start("BERT6789");
    QVERIFY(driveToEnd(done));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    // Works from all three starting phases, including blocked, and replaces the earlier user.
    QCOMPARE(a.userId(), QString("user-bert"));
}

void TestPairingFlow::signOutDuringTheWait()
{
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    const QString code = QStringLiteral("BERT2345");
    pairing_->showCode(code, "user-bert");
    auto done = start(code);
    QVERIFY(waitingAfter(0));

    // Signing out ends the pairing without a separate cancel(). Its callback is awaited first,
    // then that of the pairing.
    QVERIFY(AccountFixture::run([&](std::function<void()> signedOut) { a.signOut(std::move(signedOut)); }));
    QVERIFY(AccountFixture::waitUntil([&] { return *done; }));

    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!a.isSignedIn());
    QVERIFY(!f_->storedSession());
    QCOMPARE(a.signInError(), std::nullopt);
    const QStringList lines = accountLines(f_->probe());
    // The order matters: the account is signed out first, and the pairing reports its end after
    // that.
    QVERIFY2(lines.mid(lines.size() - 2) == (QStringList{"Zelvano: abgemeldet", kAbgebrochen}),
             qPrintable(lines.join("|")));
    verifyNothingMoreHappens(code);
    QVERIFY(!a.isSignedIn());
}

void TestPairingFlow::approvalDuringSignOutIsNotApplied()
{
    // WHEN the dashboard approves while the device is being signed out
    // THEN the sign-out wins and the approval is never redeemed.
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    const QString code = QStringLiteral("BERT2345");
    pairing_->showCode(code, "user-bert");
    auto done = start(code);
    QVERIFY(waitingAfter(0));

    // Holding back this request keeps the sign-out unfinished, which opens the time window the
    // test is about.
    f_->service().stallNext("/functions/v1/softphone-device-revoke");
    bool signedOut = false;
    // The callback writes to a local variable, so the test has to wait for it before it returns,
    // as it does further down.
    a.signOut([&] { signedOut = true; });
    QVERIFY(AccountFixture::waitUntil([&] { return f_->service().stalledCount() == 1; }));
    pairing_->approve(code);
    // 2 s is the poll interval, so this is when the next poll would be due and the approval would
    // be found.
    f_->clock().advance(2s);
    AccountFixture::settle(100);
    QCOMPARE(f_->service().requestCount(kVerify), 0);

    // This time the held request is answered, so that the sign-out can complete.
    f_->service().releaseStalledWithAnswers();
    QVERIFY(AccountFixture::waitUntil([&] { return signedOut && *done; }));
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QVERIFY(!a.isSignedIn());
    QVERIFY(!f_->storedSession());
    QCOMPARE(f_->service().requestCount(kVerify), 0);
    QVERIFY(accountLines(f_->probe()).contains(kAbgebrochen));
}

void TestPairingFlow::pairingOvertakenByOtherWorkAppliesNothing()
{
    // WHEN other work takes the account's phase over during the wait (here: a locked
    // extension) and a new pairing starts from there
    // THEN the first run ends without applying its approval; the second one signs in.
    QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    pairing_->showCode("BERT2345", "user-bert");
    auto first = start("BERT2345");
    QVERIFY(waitingAfter(0));
    const ZelvanoPhase blocked = ZelvanoPhase::blocked(
        QStringLiteral("Deine Nebenstelle ist gesperrt - bitte im Zelvano-Dashboard entsperren lassen."));
    // A 423 from other work sets the phase to blocked while the first run is asleep; the run
    // itself is not told.
    a.handleFailure(ZelvanoError::server(423, "gesperrt"), QStringLiteral("Status"));
    QCOMPARE(a.phase(), blocked);
    pairing_->approve("BERT2345");

    pairing_->showCode("BERT6789", "user-bert");
    // Accepted because the phase is blocked and no longer the waiting one. The old run ends
    // without the clock being advanced, so starting a new pairing is what stops it.
    auto second = start("BERT6789");
    QVERIFY(AccountFixture::waitUntil([&] { return *first; }));
    QCOMPARE(a.userId(), QString("user-anna"));
    QCOMPARE(accountLines(f_->probe()).count(kAbgebrochen), 1);
    QVERIFY(waitingAfter(0));
    // The first run had submitted its code but not polled yet, so its approval was never seen.
    QCOMPARE(pairing_->polls().size(), 0);
    QCOMPARE(a.phase(), ZelvanoPhase::wartetAufFreigabe(pairing_->laeuftAb("BERT6789")));

    pairing_->approve("BERT6789");
    QVERIFY(driveToEnd(second));
    QCOMPARE(a.phase(), ZelvanoPhase::ready());
    QCOMPARE(a.userId(), QString("user-bert"));
    // One redeemed token in the whole test so far, and the next line shows that it belongs to the
    // second pairing.
    QCOMPARE(f_->service().requestCount(kVerify), 1);
    QCOMPARE(f_->service().lastRequest(kVerify).json().value("token_hash").toString(), pairing_->tokenHash("BERT6789"));
    QCOMPARE(f_->probe().userSwitches, (QList<QPair<QString, QString>>{{"user-anna", "user-bert"}}));

    // The same with the old run still sleeping when the phase is taken over: it stops at its
    // next wake without a poll.
    pairing_->showCode("ANNA6789", "user-anna");
    auto third = start("ANNA6789");
    // The 1 is the poll of the second pairing; the third one has not polled yet.
    QVERIFY(waitingAfter(1));
    a.handleFailure(ZelvanoError::server(423, "gesperrt"), QStringLiteral("Status"));
    pairing_->approve("ANNA6789");
    // Fires the timer of the old run. It wakes, finds that the phase is no longer its own and
    // ends, so the poll count stays at 1.
    advanceToNextPoll();
    QVERIFY(AccountFixture::waitUntil([&] { return *third; }));
    QCOMPARE(pairing_->polls().size(), 1);
    QCOMPARE(a.phase(), blocked);
    QCOMPARE(a.userId(), QString("user-bert"));
}

void TestPairingFlow::startIsRefusedWhilePairing()
{
    ZelvanoAccount &a = f_->account();
    pairing_->showCode("ANNA2345", "user-anna");
    pairing_->showCode("BERT2345", "user-bert");
    auto done = start("ANNA2345");
    QVERIFY(waitingAfter(0));
    const std::shared_ptr<ZelvanoAccountTask> task = a.kopplungTask();
    const ZelvanoPhase waiting = a.phase();

    // A valid and an invalid input are both turned away without an error text, so the running
    // pairing is checked for before the code is.
    for (const QString &input : {QStringLiteral("BERT2345"), QStringLiteral("kein code")}) {
        auto refused = start(input);
        // The callback has already run when start() returns, so a caller waiting for it is not
        // left hanging.
        QVERIFY(*refused);
        QCOMPARE(a.phase(), waiting);
        // The task is still the same object, so the user can go on to cancel the first pairing.
        QCOMPARE(a.kopplungTask(), task);
        QCOMPARE(a.signInError(), std::nullopt);
    }
    // A password sign-in is refused too.
    QVERIFY(f_->signIn(AccountFixture::kBertEmail, AccountFixture::kBertPassword));
    // The call comes back, but no sign-in request has reached the service.
    QCOMPARE(f_->service().requestCount("/auth/v1/token"), 0);

    pairing_->approve("ANNA2345");
    QVERIFY(driveToEnd(done));
    // The first pairing was not disturbed: one submission in all, and the user it belongs to is
    // signed in.
    QCOMPARE(pairing_->submissions().size(), 1);
    QCOMPARE(a.userId(), QString("user-anna"));
}

void TestPairingFlow::inputWithoutValidCode_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("input");
    QTest::newRow("signed out, too short") << false << "ABCD-EFG";
    QTest::newRow("signed out, empty") << false << "";
    // Eight characters, but O is not in the alphabet, so this row fails on the character and not
    // on the length.
    QTest::newRow("ready, with an O") << true << "ABCD-EFGO";
}

void TestPairingFlow::inputWithoutValidCode()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, input);
    if (signedIn) QVERIFY(f_->signInAnna());
    ZelvanoAccount &a = f_->account();
    const ZelvanoPhase phase = a.phase();
    const std::optional<ZelvanoSession> session = a.session();
    const int requests = f_->service().requestCount();

    auto done = start(input);
    // The input is checked inside start(), without a request or a task, so the result is there at
    // once.
    QVERIFY(*done);
    QCOMPARE(a.signInError(), std::optional<QString>(kUngueltig));
    // Unlike a pairing that fails after its submission, a mistyped code does not move a signed-in
    // user out of the ready phase.
    QCOMPARE(a.phase(), phase);
    QCOMPARE(a.session(), session);
    QCOMPARE(a.kopplungTask(), nullptr);
    // A request sent with a delay would show up in the count after this pause.
    AccountFixture::settle(50);
    QCOMPARE(f_->service().requestCount(), requests);
}

void TestPairingFlow::noPublicKey()
{
    pairing_->showCode("ANNA2345", "user-anna");
    f_->service().setAnonKey("");
    // The key is changed before the restart, and the account is taken from restart(), not from an
    // earlier call.
    ZelvanoAccount &a = f_->restart();

    auto done = start("ANNA2345");
    QVERIFY(AccountFixture::waitUntil([&] { return *done; }));
    QCOMPARE(a.phase(), ZelvanoPhase::signedOut());
    QCOMPARE(a.signInError(),
             std::optional<QString>("Diese App-Version ist nicht fuer die Zelvano-Anmeldung konfiguriert."));
    // There is no line about a submitted code before the failure, which matches the request count
    // of 0: the pairing is given up on the device.
    QCOMPARE(accountLines(f_->probe()), QStringList{kFehlgeschlagen});
    QCOMPARE(f_->service().requestCount(), 0);
}

// Runs with a core application and its event loop but without a display, so the test needs no
// graphical session.
QTEST_GUILESS_MAIN(TestPairingFlow)
#include "tst_pairing_flow.moc"
