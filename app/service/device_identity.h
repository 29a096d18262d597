#pragma once

// How this computer presents itself to the service: its stable device identifier, its name
// and the application version.

#include "platform/log_sink.h"
#include "platform/secret_store.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace kavoro {

// The secret-store access the identifier needs: read an item (its bytes, not found, or
// failed: a locked or absent store), write its bytes (update or add; false on failure).
struct DeviceIdKeychain {
    std::function<SecretResult(const QString &key)> read;
    std::function<bool(const QString &key, const QByteArray &bytes)> write;
    // Where the two places are read when given: it calls `reads` there and returns once they
    // are done; `read` is then called from there. The store is a D-Bus round trip away and
    // reading the user defaults may first write what other parts changed, with fdatasync:
    // both too slow for the UI thread.
    std::function<void(const std::function<void()> &reads)> aside;
    // Keeps the identifier in the user defaults when given (the write is a save file with
    // fdatasync); else it is written where it is asked.
    std::function<void(const QString &key, const QString &identifier)> keepInDefaults;
    // Where the reads run ahead when given: it calls `reads` there without waiting, then
    // `back` where it was asked (never once the owner is gone).
    std::function<void(std::function<void()> reads, std::function<void()> back)> asideAhead;
};

// The identifier is kept in the secret store and in the user defaults under
// "zelvano.geraete_id"; the first lookup of a process repairs a missing place from the other
// (the secret store wins when both hold one), makes a new lower-case UUID when both are
// empty, and keeps the result in memory. The account keeps one of these per process.
class DeviceIdentity {
public:
    DeviceIdentity(DeviceIdKeychain keychain, LogSink keychainLog);

    // Empty when the secret store could not be read and the user defaults hold no
    // identifier: the store may well hold one, and a new identifier would make this computer
    // a second device at the service. Nothing is made or stored then; the next call asks the
    // store again.
    QString geraeteId();
    // Looks the identifier up ahead, where `asideAhead` runs the reads, so that the first
    // geraeteId() finds it known: a sign-in would otherwise wait for the secret service
    // behind the session it has just handed to it. Unless geraeteId() has found the
    // identifier first, the result is kept and stored like its own.
    void lookUpAhead();

    // The host name (or "Computer"), " - Computer ", the system's name and its version as
    // major.minor.patch ("buero - Computer Linux 6.1.0").
    static QString geraeteName();
    static QString geraeteName(const QString &hostName, const QString &systemName, const QString &systemVersion);
    // "CFBundleShortVersionString (CFBundleVersion)" of the information list, "0" for a missing value.
    static QString appVersion();

private:
    struct Lookup {
        QString id;
        bool made = false;
        bool toKeychain = false;
        bool toDefaults = false;
    };
    // From what the two places hold: the identifier, and which places lack it.
    static Lookup decide(const std::optional<SecretResult> &item, const QString &stored);
    // Stores what the places lack (without waiting) and keeps the identifier.
    void keep(const Lookup &found);

    DeviceIdKeychain keychain_;
    LogSink log_;
    QString known_;
    bool aheadRunning_ = false;
};

} // namespace kavoro
