#include "core/service_account.h"

#include "core/anrufliste.h"
#include "features/kontaktbuch.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "platform/keychain.h"
#include "platform/settings_key.h"
#include "service/provisioning.h"
#include "service/zelvano_account.h"
#include "service/zelvano_client.h"
#include "service/zelvano_session.h"

#include <QFile>
#include <QMetaMethod>
#include <QPointer>
#include <QSettings>

namespace kavoro {

ServiceAccount::ServiceAccount(ZelvanoClient client, Keychain &keychain, QSettings &defaults, Clock &clock,
                               Anrufliste &anrufliste, Phone &phone, std::shared_future<SecretResult> storedSession)
    : defaults_(defaults), keychain_(keychain), anrufliste_(anrufliste), phone_(phone),
      account_(std::make_unique<ZelvanoAccount>(std::move(client), keychain, nullptr, std::move(storedSession))),
      kontakte_(std::make_unique<Kontaktbuch>(*account_, clock)),
      praesenz_(std::make_unique<PraesenzManager>(*account_, clock)),
      vertretung_(std::make_unique<VertretungManager>(*account_, clock))
{
}

ServiceAccount::~ServiceAccount()
{
    keychain_.setLog({});
}

void ServiceAccount::follow()
{
    // Both handlers are dropped by the account once this object is gone.
    account_->setOnSipSettings(this, [this](const SipSettings &settings) { phone_.applySipSettings(settings); });
    account_->setOnSipRevoked(this, [this] { phone_.sipRevoked(); });

    // Every part's log lines end in the activity log.
    const LogSink log = [self = QPointer<ServiceAccount>(this)](const QString &line) {
        if (self) self->phone_.log(line);
    };
    account_->setLog(log);
    keychain_.setLog(log);
    kontakte_->setLog(log);
    praesenz_->setLog(log);
    vertretung_->setLog(log);

    forwardChanges(*kontakte_);
    forwardChanges(*praesenz_);
    forwardChanges(*vertretung_);
    connect(account_.get(), &ZelvanoAccount::sessionChanged, this, &ServiceAccount::followSession);
    // A store that becomes readable again reports itself as a change of phase.
    connect(account_.get(), &ZelvanoAccount::phaseChanged, this, &ServiceAccount::followSession);
    connect(account_.get(), &ZelvanoAccount::userSwitched, this, [this] {
        // Another user signs in over the previous one: nothing of the previous user may
        // stay, exactly as if the session had ended in between.
        if (sessionUser_ && *sessionUser_) {
            sessionUser_ = std::optional<QString>();
            sessionChanged(std::nullopt);
        }
    });
    followSession();
    connect(account_.get(), &ZelvanoAccount::statusChanged, this, &ServiceAccount::followNebenstelle);
    followNebenstelle();
}

void ServiceAccount::start()
{
    account_->handleAppStart();
}

void ServiceAccount::reportRegistrationFailure(int statusCode)
{
    account_->handleSipRegistrationFailure(statusCode);
}

std::optional<AusgehendeRufnummernAngebot> ServiceAccount::rufnummernAngebot() const
{
    // Without a provisioning status, or without its record, only the standard number is offered.
    return SoftphoneProvisioning::rufnummernAngebot(account_->status());
}

void ServiceAccount::announceChange()
{
    emit changed();
}

void ServiceAccount::forwardChanges(const QObject &manager)
{
    const QMetaMethod forward = metaObject()->method(metaObject()->indexOfMethod("announceChange()"));
    const QMetaObject *meta = manager.metaObject();
    // Every change announcement of the manager's own class (its property signals).
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal) connect(&manager, method, this, forward);
    }
}

void ServiceAccount::followSession()
{
    const std::optional<ZelvanoSession> &session = account_->session();
    // A store that could not be read says nothing about the session: nothing that belongs
    // to the signed-in user is dropped because of it.
    if (!session && account_->storedSessionUnreadable()) return;
    const std::optional<QString> user = session ? std::optional<QString>(session->userId) : std::nullopt;
    if (sessionUser_ && *sessionUser_ == user) return;
    sessionUser_ = user;
    sessionChanged(session);
}

void ServiceAccount::followNebenstelle()
{
    const QString id = account_->nebenstelleId();
    const std::optional<QString> nebenstelleId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (nebenstelleId_ && *nebenstelleId_ == nebenstelleId) return;
    nebenstelleId_ = nebenstelleId;
    praesenz_->setNebenstelle(nebenstelleId);
    vertretung_->setNebenstelle(nebenstelleId);
}

void ServiceAccount::sessionChanged(const std::optional<ZelvanoSession> &session)
{
    // The user whose call list and contacts cache lie on this computer. The account only
    // knows the previous user while it could read the stored session; after a start with a
    // locked keyring it does not, and the next sign-in may be someone else's.
    const QString owner = defaults_.value(SettingsKeys::datenNutzer.name).toString();
    if (session && !owner.isEmpty() && owner != session->userId) {
        QFile::remove(Kontaktbuch::cacheFilePath(owner));
        anrufliste_.loeschen();
    }
    kontakte_->handleSessionChange(session);
    if (!session && !anrufliste_.eintraege().isEmpty()) anrufliste_.loeschen();
    // Written only when it changes: each write of the file is a save file with fdatasync, and
    // every start restores the same session.
    if (session && owner != session->userId)
        defaults_.setValue(SettingsKeys::datenNutzer.name, session->userId);
    else if (!session && defaults_.contains(SettingsKeys::datenNutzer.name))
        defaults_.remove(SettingsKeys::datenNutzer.name);
}

} // namespace kavoro
