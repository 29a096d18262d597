#pragma once

// The service side of the phone: the Zelvano account (its session restored from the
// keychain), the managers that live on it (contacts, presence, substitution), and how they
// follow the account's session and extension. When another user signs in on this computer,
// nothing of the previous user's data stays: the contacts cache and the call list go.

#include "domain/ausgehende_rufnummer.h"
#include "engine/sip_settings.h"
#include "platform/clock.h"
#include "platform/secret_store.h"

#include <QObject>
#include <QString>

#include <future>
#include <memory>
#include <optional>

class QSettings;

namespace kavoro {

class Anrufliste;
class Keychain;
class Kontaktbuch;
class PraesenzManager;
class VertretungManager;
class ZelvanoAccount;
class ZelvanoClient;
struct ZelvanoSession;

class ServiceAccount : public QObject {
    Q_OBJECT
public:
    // What the account needs of the phone.
    class Phone {
    public:
        virtual ~Phone() = default;
        // The account's provisioning and its withdrawal.
        virtual void applySipSettings(const SipSettings &settings) = 0;
        virtual void sipRevoked() = 0;
        virtual void log(const QString &line) = 0;
    };

    // The account reads its stored session from the keychain as it is built, or takes it from
    // `storedSession` when that was read ahead.
    ServiceAccount(ZelvanoClient client, Keychain &keychain, QSettings &defaults, Clock &clock, Anrufliste &anrufliste,
                   Phone &phone, std::shared_future<SecretResult> storedSession = {});
    ~ServiceAccount() override;

    ZelvanoAccount &account() const { return *account_; }
    Kontaktbuch &kontakte() const { return *kontakte_; }
    PraesenzManager &praesenz() const { return *praesenz_; }
    VertretungManager &vertretung() const { return *vertretung_; }

    // The account's callbacks, the log sinks and the subscriptions; the session (by user) and
    // the extension are delivered once now, so that the managers start from the account's
    // present state (the contacts read their cache).
    void follow();
    // With a session this device is provisioned again ("App-Start").
    void start();
    void reportRegistrationFailure(int statusCode);
    // The caller IDs the service offers; none without its status.
    std::optional<AusgehendeRufnummernAngebot> rufnummernAngebot() const;

signals:
    // A manager changed (contacts, presence, substitution).
    void changed();

private:
    Q_INVOKABLE void announceChange();
    void forwardChanges(const QObject &manager);
    void followSession();
    void followNebenstelle();
    void sessionChanged(const std::optional<ZelvanoSession> &session);

    QSettings &defaults_;
    Keychain &keychain_;
    Anrufliste &anrufliste_;
    Phone &phone_;
    std::unique_ptr<ZelvanoAccount> account_;
    std::unique_ptr<Kontaktbuch> kontakte_;
    std::unique_ptr<PraesenzManager> praesenz_;
    std::unique_ptr<VertretungManager> vertretung_;
    // The user of the session last delivered (none: signed out); the outer none until the
    // first delivery.
    std::optional<std::optional<QString>> sessionUser_;
    std::optional<std::optional<QString>> nebenstelleId_;
};

} // namespace kavoro
