/*
 * Wires an account to the fake service and the caller's keychain, and turns its callbacks and
 * signals into lists in probe_. The constructor adds the users and extensions, then builds the
 * account through restart(), which a test can call again for a new account on the same service,
 * clock, keychain and probe. run(), waitUntil() and settle() process events on the calling thread
 * so that queued work can go on; their limits are real time, not the virtual clock's.
 */
#include "account_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace testsupport {

AccountFixture::AccountFixture(kavoro::Keychain &keychain)
    : keychain_(keychain), clock_(std::make_unique<VirtualClock>()), service_(std::make_unique<FakeService>()),
      provisioning_(std::make_unique<FakeProvisioning>(*service_)), owner_(std::make_unique<QObject>())
{
    service_->addUser(kAnnaEmail, kAnnaPassword, "user-anna");
    service_->addUser(kBertEmail, kBertPassword, "user-bert");
    provisioning_->addExtension("user-anna", "21", "anna21", "sip-pass-anna");
    provisioning_->addExtension("user-bert", "22", "bert22", "sip-pass-bert");
    restart();
}

AccountFixture::~AccountFixture()
{
    // Left to the member order, probe_ would be destroyed before account_, whose callbacks hold a
    // pointer to it. The account also goes before the service its client came from, and
    // provisioning_ before the service it was built on.
    account_.reset();
    provisioning_.reset();
    service_.reset();
}

kavoro::ZelvanoAccount &AccountFixture::restart(std::shared_future<kavoro::SecretResult> readAhead)
{
    // Assignment alone would build the new account while the old one still exists on the same
    // keychain. The probe is not cleared here, so its lists run on across restarts.
    account_.reset();
    account_ =
        std::make_unique<kavoro::ZelvanoAccount>(service_->client(*clock_), keychain_, nullptr, std::move(readAhead));
    attachProbe();
    return *account_;
}

void AccountFixture::attachProbe()
{
    kavoro::ZelvanoAccount *account = account_.get();
    AccountProbe *probe = &probe_;
    account->setLog([probe](const QString &line) { probe->log.append(line); });
    account->setOnSipSettings(owner_.get(), [probe](const kavoro::SipSettings &settings) {
        probe->sipSettings.append(settings);
        probe->events.append("settings");
    });
    account->setOnSipRevoked(owner_.get(), [probe] {
        ++probe->sipRevoked;
        probe->events.append("revoked");
    });
    account->setOnSessionChanged(owner_.get(), [probe](const std::optional<kavoro::ZelvanoSession> &session) {
        probe->sessionChanges.append(session);
        probe->events.append(session ? "session" : "nosession");
    });
    QObject::connect(account, &kavoro::ZelvanoAccount::phaseChanged, owner_.get(),
                     [probe, account] { probe->phases.append(account->phase()); });
    QObject::connect(account, &kavoro::ZelvanoAccount::userSwitched, owner_.get(),
                     [probe](const QString &previous, const QString &current) {
                         probe->userSwitches.append({previous, current});
                         probe->events.append("switched");
                     });
}

bool AccountFixture::run(const std::function<void(std::function<void()>)> &operation, int timeoutMs)
{
    // Shared with the completion, which may still run after a timeout has ended this call.
    auto done = std::make_shared<bool>(false);
    operation([done] { *done = true; });
    return waitUntil([done] { return *done; }, timeoutMs);
}

bool AccountFixture::signIn(const QString &email, const QString &password)
{
    // True means the completion ran in time, not that the sign-in was accepted.
    return run([&](std::function<void()> done) { account_->signIn(email, password, std::move(done)); });
}

bool AccountFixture::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Checked once more, so a condition met by the last events before the deadline still counts.
    return condition();
}

void AccountFixture::settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

std::optional<QByteArray> AccountFixture::storedSession(bool *failed)
{
    const kavoro::SecretResult result = kavoro::keychainRead(keychain_, "zelvano.session");
    // An absent item and an unreadable one both return nothing; only this flag tells them apart.
    if (failed) *failed = result.status == kavoro::SecretStatus::Failed;
    if (result.status != kavoro::SecretStatus::Ok) return std::nullopt;
    return result.data;
}

void AccountFixture::storeSessionItem(const QByteArray &bytes)
{
    kavoro::keychainWrite(keychain_, "zelvano.session", bytes);
}

void AccountFixture::deleteSessionItem()
{
    kavoro::keychainDelete(keychain_, "zelvano.session");
}

} // namespace testsupport
