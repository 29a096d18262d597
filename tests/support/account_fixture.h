#pragma once

// A service account against the fake service in virtual time: the fake with two users (anna
// with extension 21, bert with extension 22), their device functions, a virtual clock for the
// client, and a probe that records everything the account tells its owner. The secret store is
// the test's (a real keyring); making the account again is a restart of the application.

#include "fake_account.h"
#include "fake_service.h"
#include "keyring.h"
#include "virtual_clock.h"

#include "platform/keychain.h"
#include "platform/libsecret_store.h"
#include "service/zelvano_account.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace testsupport {

// A throwaway home (settings, data folder) and an unlocked keyring in a private D-Bus
// session, for one test executable. start() before any D-Bus or settings use.
struct AccountTestHome {
    QTemporaryDir home;
    Keyring keyring;
    kavoro::LibsecretStore secrets;
    std::unique_ptr<kavoro::Keychain> keychain;

    bool start()
    {
        if (!home.isValid()) return false;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("KAVORO_DATA_DIR", (home.path() + "/data").toUtf8());
        qunsetenv("KAVORO_INFO");
        if (!keyring.start()) return false;
        keychain = std::make_unique<kavoro::Keychain>(secrets);
        return true;
    }
};

// What the account told its owner, in order.
struct AccountProbe {
    QStringList log;
    QList<kavoro::ZelvanoPhase> phases;
    QList<kavoro::SipSettings> sipSettings;
    int sipRevoked = 0;
    QList<std::optional<kavoro::ZelvanoSession>> sessionChanges;
    QList<QPair<QString, QString>> userSwitches;
    // "settings", "revoked", "switched", "session", "nosession" in the order they came.
    QStringList events;

    void clear() { *this = AccountProbe(); }
    // Log lines that begin with `prefix`.
    QStringList lines(const QString &prefix) const
    {
        return log.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }
};

class AccountFixture {
public:
    static constexpr const char *kAnnaEmail = "anna@example.de";
    static constexpr const char *kAnnaPassword = "anna-geheim";
    static constexpr const char *kBertEmail = "bert@example.de";
    static constexpr const char *kBertPassword = "bert-geheim";

    explicit AccountFixture(kavoro::Keychain &keychain);
    ~AccountFixture();

    FakeService &service() { return *service_; }
    FakeProvisioning &provisioning() { return *provisioning_; }
    VirtualClock &clock() { return *clock_; }
    kavoro::ZelvanoAccount &account() { return *account_; }
    AccountProbe &probe() { return probe_; }
    QObject &owner() { return *owner_; }

    // A new account object on the stored state (the old one is destroyed first), with the
    // stored session read ahead when `readAhead` is given.
    kavoro::ZelvanoAccount &restart(std::shared_future<kavoro::SecretResult> readAhead = {});
    // Starts `operation` with a completion and waits (bounded) until it has run.
    static bool run(const std::function<void(std::function<void()>)> &operation, int timeoutMs = 10000);
    bool signIn(const QString &email, const QString &password);
    bool signInAnna() { return signIn(kAnnaEmail, kAnnaPassword); }
    // Processes events until `condition` holds (bounded).
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
    // Lets queued work run for a moment (for checks that nothing more happens).
    static void settle(int ms = 200);

    // The stored "zelvano.session": its bytes, nothing when absent; `failed` when unreadable.
    std::optional<QByteArray> storedSession(bool *failed = nullptr);
    void storeSessionItem(const QByteArray &bytes);
    void deleteSessionItem();

private:
    void attachProbe();

    kavoro::Keychain &keychain_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<FakeService> service_;
    std::unique_ptr<FakeProvisioning> provisioning_;
    std::unique_ptr<QObject> owner_;
    std::unique_ptr<kavoro::ZelvanoAccount> account_;
    AccountProbe probe_;
};

} // namespace testsupport
