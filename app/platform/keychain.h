#pragma once

// The application's secrets as items of the secret store: schema and attribute
// `service` "de.kavoro.softphone", attribute `account` the key ("sip.password",
// "zelvano.session", "zelvano.geraete_id"). A failure is never taken for absence, and
// there is no fallback that keeps a secret anywhere else.
//
// Every store operation runs on one worker thread of the process, one at a time and in the
// order asked for (also across keychains): a store call is a D-Bus round trip (and a keyring
// file write), too slow for the UI thread. Writes and deletes may be queued without waiting;
// a read, and every operation asked for synchronously, waits for what was queued before it,
// so it never sees an older value than the last write.

#include "log_sink.h"
#include "secret_store.h"

#include <QSet>

#include <functional>
#include <future>
#include <memory>

class QObject;
class QSettings;

namespace kavoro {

// The query that names the item of `key`; also the one to delete it with.
SecretQuery keychainBaseQuery(const QString &key);

// The store and the failure log shared by all keychain operations of the process. Built,
// used and destroyed on one thread (the UI thread); the store itself is called only on the
// worker thread, and must outlive this object.
class Keychain {
public:
    explicit Keychain(SecretStore &store);
    // Waits until every queued operation has reached the store: nothing written is lost by
    // quitting. Completions not yet delivered are dropped.
    ~Keychain();
    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    // Where failure lines go. Failures before a log is set are remembered as logged
    // and never shown, also not later.
    void setLog(LogSink log);
    // "Keychain: <key> <operation> fehlgeschlagen (<error text>)", once per operation,
    // key and error text for the life of this object.
    void logFailure(const QString &operation, const QString &key, const QString &errorText);

    // Runs `operation` with the store on the worker thread after everything queued before,
    // and waits for its result.
    SecretResult call(std::function<SecretResult(SecretStore &)> operation);
    // Queues `operation` and returns its result to come, for work that will need it later and
    // should then not wait for the store.
    std::shared_future<SecretResult> ahead(std::function<SecretResult(SecretStore &)> operation);
    // Queues `operation`; its result is handed to `delivered` on this object's thread by its
    // event loop (never after this object is gone).
    void queue(std::function<SecretResult(SecretStore &)> operation,
               std::function<void(const SecretResult &)> delivered);
    // Queues other slow storage work that belongs with the secrets (the file that names the
    // account whose password is kept here): done in order with them, and before this object
    // is gone.
    void queueAside(std::function<void()> job);
    // Waits until everything queued so far has been done, then hands on the results still
    // waiting for the event loop (their failure lines and completions).
    void finishQueued();

    // The worker thread the keychains of the process share (keychain.cpp).
    class Worker;

private:
    SecretStore &store_;
    LogSink log_;
    QSet<QString> loggedFailures_;
    // Receives the queued operations' results on this object's thread.
    std::unique_ptr<QObject> home_;
    std::shared_ptr<Worker> worker_;
};

// Keeps `settings` from writing its file on its own thread. After a change QSettings writes
// the whole file in the next turn of that thread's event loop, a save file with fdatasync:
// well under a millisecond on a quiet disk, hundreds of milliseconds on a busy one. The
// write is queued on `keychain` instead, in order with the secrets, and `settings` then
// finds its changes written. For as long as the returned object lives, which must end
// before `keychain`'s life does.
std::unique_ptr<QObject> settingsWrittenAside(QSettings &settings, Keychain &keychain);

// Ok with the item's bytes, NotFound (not logged), or Failed (logged as "lesen"; a
// locked collection is a failure). Callers must not treat Failed as "no secret".
SecretResult keychainRead(Keychain &keychain, const QString &key);
// The same read queued now and taken later with keychainTake, which logs a failure as above.
// It sees the item as it is when queued: a write asked for after it is not in its answer.
std::shared_future<SecretResult> keychainReadAhead(Keychain &keychain, const QString &key);
SecretResult keychainTake(Keychain &keychain, const QString &key, const std::shared_future<SecretResult> &ahead);
// Updates the item, or adds it when absent. False on failure (logged as "schreiben").
// Waits for the store.
bool keychainWrite(Keychain &keychain, const QString &key, const QByteArray &bytes);
// Deletes the item. A missing item is silent; a failure is logged as "loeschen".
// Waits for the store.
SecretResult keychainDelete(Keychain &keychain, const QString &key);

// The same without waiting: queued, and logged as above once done. `done`, when given,
// learns whether the item was stored, on the keychain's thread, and only while `context` is
// alive.
void keychainWriteQueued(Keychain &keychain, const QString &key, const QByteArray &bytes, QObject *context = nullptr,
                         std::function<void(bool stored)> done = {});
void keychainDeleteQueued(Keychain &keychain, const QString &key);

// Reading and writing an item with the store itself, for work that runs on the keychain's
// worker already (inside `call` or `queue`): nothing is logged, the caller hands failures on.
SecretResult keychainStoreRead(SecretStore &store, const QString &key);
SecretResult keychainStoreWrite(SecretStore &store, const QString &key, const QByteArray &bytes);

} // namespace kavoro
