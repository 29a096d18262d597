#include "sip_settings.h"

#include "platform/keychain.h"
#include "platform/settings_key.h"

#include <QSettings>
#include <QStringDecoder>

namespace kavoro {

namespace {

using SettingsKeys::sipDomain;
using SettingsKeys::sipProxy;
using SettingsKeys::sipSource;
using SettingsKeys::sipTransport;
using SettingsKeys::sipUser;

// The keychain item of the password; it is no key of the user defaults.
const QString kPassword = QStringLiteral("sip.password");

QString storedText(const QSettings &defaults, const SettingsKey<QLatin1String> &key)
{
    const QVariant value = defaults.value(key.name);
    if (value.typeId() != QMetaType::QString) return QString();
    return value.toString();
}

} // namespace

QString sipSettingsSourceText(SipSettingsSource source)
{
    return source == SipSettingsSource::Zelvano ? QStringLiteral("zelvano") : QStringLiteral("manual");
}

std::optional<SipSettingsSource> sipSettingsSourceFromText(const QString &text)
{
    if (text == QLatin1String("manual")) return SipSettingsSource::Manual;
    if (text == QLatin1String("zelvano")) return SipSettingsSource::Zelvano;
    return std::nullopt;
}

bool SipSettings::isComplete() const
{
    return !domain.isEmpty() && !user.isEmpty() && !password.isEmpty();
}

SipSettingsStore::SipSettingsStore(QSettings &defaults, Keychain &keychain) : defaults_(defaults), keychain_(keychain)
{
}

SipSettings SipSettingsStore::load() const
{
    SipSettings settings;
    settings.domain = storedText(defaults_, sipDomain);
    settings.proxy = storedText(defaults_, sipProxy);
    settings.user = storedText(defaults_, sipUser);
    const QString transport = storedText(defaults_, sipTransport);
    if (transport == QLatin1String("udp"))
        settings.transport = SipTransport::Udp;
    else if (transport == QLatin1String("tcp"))
        settings.transport = SipTransport::Tcp;
    else
        settings.transport = SipTransport::Tls;
    settings.source = storedText(defaults_, sipSource) == QLatin1String("zelvano") ? SipSettingsSource::Zelvano
                                                                                   : SipSettingsSource::Manual;

    const SecretResult password = passwordAhead_.valid()
                                      ? keychainTake(keychain_, kPassword, std::exchange(passwordAhead_, {}))
                                      : keychainRead(keychain_, kPassword);
    if (password.status == SecretStatus::Ok) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(password.data);
        if (!decoder.hasError()) settings.password = text;
    }
    return settings;
}

void SipSettingsStore::readPasswordAhead()
{
    passwordAhead_ = keychainReadAhead(keychain_, kPassword);
}

void SipSettingsStore::save(const SipSettings &settings)
{
    passwordAhead_ = {};
    defaults_.setValue(sipDomain.name, settings.domain);
    defaults_.setValue(sipProxy.name, settings.proxy);
    defaults_.setValue(sipUser.name, settings.user);
    defaults_.setValue(sipTransport.name, sipTransportText(settings.transport));
    defaults_.setValue(sipSource.name, sipSettingsSourceText(settings.source));
    writeDefaultsAside();
    // Queued: a failed write is logged by the keychain; the settings stay in use all the same.
    keychainWriteQueued(keychain_, kPassword, settings.password.toUtf8());
}

void SipSettingsStore::clear()
{
    passwordAhead_ = {};
    for (const auto &key : {sipDomain, sipProxy, sipUser, sipTransport, sipSource}) defaults_.remove(key.name);
    writeDefaultsAside();
    keychainDeleteQueued(keychain_, kPassword);
}

void SipSettingsStore::writeDefaultsAside()
{
    // The settings go to disk at once rather than with the next turn of the event loop, so
    // that a quit or a crash right after provisioning does not leave the password without the
    // account it belongs to. The write (a save file with fdatasync) is the keychain's
    // business: off the UI thread, in order with the password, and done before the keychain
    // is gone. Changes made through any QSettings of this process on the same file are kept
    // in the file's shared state, so an object of the worker's own writes them.
    const QString file = defaults_.fileName();
    const QSettings::Format format = defaults_.format();
    keychain_.queueAside([file, format] { QSettings(file, format).sync(); });
}

SipSettings SipSettingsStore::loadProvisioned()
{
    const SipSettings stored = load();
    if (stored.source == SipSettingsSource::Zelvano) return stored;
    if (stored.isComplete()) clear();
    return SipSettings{};
}

} // namespace kavoro
