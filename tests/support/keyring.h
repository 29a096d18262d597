#pragma once

// A real gnome-keyring (secret service) for one test process: a private D-Bus session
// bus and gnome-keyring-daemon started on it with a throwaway home and an unlocked
// login collection. Start it before the first D-Bus or libsecret use of the process;
// libsecret keeps its connection for the process, so start one per test executable.

#include "private_bus.h"
#include "process_peer.h"

namespace testsupport {

class Keyring : public ProcessPeer {
public:
    explicit Keyring(QString password = QStringLiteral("test-keyring"));
    ~Keyring() override;

    // True once the daemon owns org.freedesktop.secrets and the default collection
    // exists and is unlocked.
    bool start();

    // Locks the default collection, as a screen lock would; unlock() opens it again
    // with the password.
    bool lock();
    bool unlock();
    bool isLocked() const;

    QString busAddress() const { return bus_.address(); }

private:
    QString defaultCollection() const;

    QString password_;
    PrivateBus bus_;
};

} // namespace testsupport
