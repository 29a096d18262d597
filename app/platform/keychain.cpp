#include "keychain.h"

namespace kavoro {

namespace {
const QString kIdentifier = QStringLiteral("de.kavoro.softphone");
}

SecretQuery keychainBaseQuery(const QString &key)
{
    return SecretQuery{kIdentifier, kIdentifier, key};
}

Keychain::Keychain(SecretStore &store) : store_(store) {}

void Keychain::setLog(LogSink log)
{
    log_ = std::move(log);
}

void Keychain::logFailure(const QString &operation, const QString &key, const QString &errorText)
{
    const QString identity = operation + QLatin1Char(':') + key + QLatin1Char(':') + errorText;
    if (loggedFailures_.contains(identity)) return;
    loggedFailures_.insert(identity);
    if (log_)
        log_(QStringLiteral("Keychain: ") + key + QLatin1Char(' ') + operation + QStringLiteral(" fehlgeschlagen (") +
             errorText + QLatin1Char(')'));
}

SecretResult keychainRead(Keychain &keychain, const QString &key)
{
    SecretResult result = keychain.store().read(keychainBaseQuery(key));
    if (result.status == SecretStatus::Failed) keychain.logFailure(QStringLiteral("lesen"), key, result.errorText);
    return result;
}

bool keychainWrite(Keychain &keychain, const QString &key, const QByteArray &bytes)
{
    const SecretResult result =
        keychain.store().write(keychainBaseQuery(key), QStringLiteral("Kavoro Softphone: ") + key, bytes);
    if (result.status == SecretStatus::Ok) return true;
    keychain.logFailure(QStringLiteral("schreiben"), key, result.errorText);
    return false;
}

SecretResult keychainDelete(Keychain &keychain, const QString &key)
{
    SecretResult result = keychain.store().remove(keychainBaseQuery(key));
    if (result.status == SecretStatus::Failed) keychain.logFailure(QStringLiteral("loeschen"), key, result.errorText);
    return result;
}

} // namespace kavoro
