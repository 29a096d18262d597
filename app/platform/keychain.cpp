#include "keychain.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace kavoro {

namespace {
const QString kIdentifier = QStringLiteral("de.kavoro.softphone");
}

SecretQuery keychainBaseQuery(const QString &key)
{
    return SecretQuery{kIdentifier, kIdentifier, key};
}

// One thread that runs the jobs in the order they were queued, shared by every keychain of
// the process, so that a read through one keychain also follows the writes queued through
// another. Started with the first job, so that a keychain nobody uses costs no thread; ended
// (after the last job) with the last keychain.
class Keychain::Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

    // Returns once every job queued before has been done.
    void drain()
    {
        std::promise<void> reached;
        std::future<void> done = reached.get_future();
        post([&reached] { reached.set_value(); });
        done.wait();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Queued jobs are done even when stopping: they are writes the user expects kept.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace {

std::shared_ptr<Keychain::Worker> sharedWorker()
{
    static std::mutex mutex;
    static std::weak_ptr<Keychain::Worker> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<Keychain::Worker> worker = current.lock();
    if (!worker) {
        worker = std::make_shared<Keychain::Worker>();
        current = worker;
    }
    return worker;
}

} // namespace

Keychain::Keychain(SecretStore &store) : store_(store), home_(std::make_unique<QObject>()), worker_(sharedWorker()) {}

Keychain::~Keychain()
{
    // This keychain's jobs first (they use it and its store); their results are then posted
    // to a receiver that still exists and is deleted right after, with them.
    worker_->drain();
    worker_.reset();
}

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

SecretResult Keychain::call(std::function<SecretResult(SecretStore &)> operation)
{
    return ahead(std::move(operation)).get();
}

std::shared_future<SecretResult> Keychain::ahead(std::function<SecretResult(SecretStore &)> operation)
{
    auto answered = std::make_shared<std::promise<SecretResult>>();
    std::shared_future<SecretResult> result = answered->get_future().share();
    worker_->post([this, operation = std::move(operation), answered] { answered->set_value(operation(store_)); });
    return result;
}

void Keychain::queue(std::function<SecretResult(SecretStore &)> operation,
                     std::function<void(const SecretResult &)> delivered)
{
    QObject *home = home_.get();
    worker_->post([this, home, operation = std::move(operation), delivered = std::move(delivered)]() mutable {
        SecretResult result = operation(store_);
        // A posted call is dropped with its receiver, so nothing arrives after the keychain.
        QMetaObject::invokeMethod(
            home, [delivered = std::move(delivered), result = std::move(result)] { delivered(result); },
            Qt::QueuedConnection);
    });
}

void Keychain::queueAside(std::function<void()> job)
{
    worker_->post(std::move(job));
}

void Keychain::finishQueued()
{
    worker_->drain();
    QCoreApplication::sendPostedEvents(home_.get(), QEvent::MetaCall);
}

namespace {

class SettingsAside : public QObject {
public:
    SettingsAside(QSettings &settings, Keychain &keychain) : settings_(&settings), keychain_(keychain)
    {
        settings.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // How QSettings asks itself for the write after a change.
        if (event->type() != QEvent::UpdateRequest || !settings_) return false;
        const QString file = settings_->fileName();
        const QSettings::Format format = settings_->format();
        keychain_.queue(
            [file, format](SecretStore &) {
                // The changes of every QSettings of the process on one file are kept in the
                // file's shared state: an object of the worker's own writes them.
                QSettings(file, format).sync();
                return SecretResult::ok();
            },
            [settings = settings_](const SecretResult &) {
                // Finds its changes written (at most it reads the file again) and asks for
                // the next change's write again.
                if (settings) settings->sync();
            });
        return true;
    }

private:
    QPointer<QSettings> settings_;
    Keychain &keychain_;
};

} // namespace

std::unique_ptr<QObject> settingsWrittenAside(QSettings &settings, Keychain &keychain)
{
    return std::make_unique<SettingsAside>(settings, keychain);
}

SecretResult keychainStoreRead(SecretStore &store, const QString &key)
{
    return store.read(keychainBaseQuery(key));
}

SecretResult keychainStoreWrite(SecretStore &store, const QString &key, const QByteArray &bytes)
{
    return store.write(keychainBaseQuery(key), QStringLiteral("Kavoro Softphone: ") + key, bytes);
}

SecretResult keychainRead(Keychain &keychain, const QString &key)
{
    return keychainTake(keychain, key, keychainReadAhead(keychain, key));
}

std::shared_future<SecretResult> keychainReadAhead(Keychain &keychain, const QString &key)
{
    return keychain.ahead([key](SecretStore &store) { return keychainStoreRead(store, key); });
}

SecretResult keychainTake(Keychain &keychain, const QString &key, const std::shared_future<SecretResult> &ahead)
{
    SecretResult result = ahead.get();
    if (result.status == SecretStatus::Failed) keychain.logFailure(QStringLiteral("lesen"), key, result.errorText);
    return result;
}

bool keychainWrite(Keychain &keychain, const QString &key, const QByteArray &bytes)
{
    const SecretResult result =
        keychain.call([key, bytes](SecretStore &store) { return keychainStoreWrite(store, key, bytes); });
    if (result.status == SecretStatus::Ok) return true;
    keychain.logFailure(QStringLiteral("schreiben"), key, result.errorText);
    return false;
}

SecretResult keychainDelete(Keychain &keychain, const QString &key)
{
    SecretResult result = keychain.call([key](SecretStore &store) { return store.remove(keychainBaseQuery(key)); });
    if (result.status == SecretStatus::Failed) keychain.logFailure(QStringLiteral("loeschen"), key, result.errorText);
    return result;
}

void keychainWriteQueued(Keychain &keychain, const QString &key, const QByteArray &bytes, QObject *context,
                         std::function<void(bool stored)> done)
{
    const bool guarded = context != nullptr;
    keychain.queue([key, bytes](SecretStore &store) { return keychainStoreWrite(store, key, bytes); },
                   [&keychain, key, guarded, context = QPointer<QObject>(context),
                    done = std::move(done)](const SecretResult &result) {
                       const bool stored = result.status == SecretStatus::Ok;
                       if (!stored) keychain.logFailure(QStringLiteral("schreiben"), key, result.errorText);
                       if (done && (!guarded || context)) done(stored);
                   });
}

void keychainDeleteQueued(Keychain &keychain, const QString &key)
{
    keychain.queue([key](SecretStore &store) { return store.remove(keychainBaseQuery(key)); },
                   [&keychain, key](const SecretResult &result) {
                       if (result.status == SecretStatus::Failed)
                           keychain.logFailure(QStringLiteral("loeschen"), key, result.errorText);
                   });
}

} // namespace kavoro
