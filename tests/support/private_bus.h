#pragma once

// A private D-Bus bus daemon for one test process. start() points the session (or
// system) bus variable of this process at it, so that QtDBus and libsecret connect
// there and never to the user's buses. Start it before the first D-Bus use.

#include "process_peer.h"

namespace testsupport {

class PrivateBus : public ProcessPeer {
public:
    enum class Kind { Session, System };
    explicit PrivateBus(Kind kind = Kind::Session) : kind_(kind) {}
    ~PrivateBus() override;

    bool start();
    QString address() const { return address_; }

private:
    Kind kind_;
    QString address_;
    QByteArray previous_;
};

} // namespace testsupport
