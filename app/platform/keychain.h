#pragma once

// The application's secrets as items of the secret store: schema and attribute
// `service` "de.kavoro.softphone", attribute `account` the key ("sip.password",
// "zelvano.session", "zelvano.geraete_id"). A failure is never taken for absence, and
// there is no fallback that keeps a secret anywhere else.

#include "log_sink.h"
#include "secret_store.h"

#include <QSet>

namespace kavoro {

// The query that names the item of `key`; also the one to delete it with.
SecretQuery keychainBaseQuery(const QString &key);

// The store and the failure log shared by all keychain operations of the process.
class Keychain {
public:
    explicit Keychain(SecretStore &store);

    SecretStore &store() { return store_; }
    // Where failure lines go. Failures before a log is set are remembered as logged
    // and never shown, also not later.
    void setLog(LogSink log);
    // "Keychain: <key> <operation> fehlgeschlagen (<error text>)", once per operation,
    // key and error text for the life of this object.
    void logFailure(const QString &operation, const QString &key, const QString &errorText);

private:
    SecretStore &store_;
    LogSink log_;
    QSet<QString> loggedFailures_;
};

// Ok with the item's bytes, NotFound (not logged), or Failed (logged as "lesen"; a
// locked collection is a failure). Callers must not treat Failed as "no secret".
SecretResult keychainRead(Keychain &keychain, const QString &key);
// Updates the item, or adds it when absent. False on failure (logged as "schreiben").
bool keychainWrite(Keychain &keychain, const QString &key, const QByteArray &bytes);
// Deletes the item. A missing item is silent; a failure is logged as "loeschen".
SecretResult keychainDelete(Keychain &keychain, const QString &key);

} // namespace kavoro
