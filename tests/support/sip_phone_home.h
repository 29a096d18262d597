#pragma once

// What an end-to-end phone test needs around the process: a throwaway home (settings,
// and where the SIP stack keeps its data), an unlocked keyring in a private D-Bus
// session, and a sound server without a sound card so that media flows. start() before
// any D-Bus or settings use.

#include "keyring.h"
#include "pulseaudio.h"

#include "engine/sip_engine.h"

#include <QTemporaryDir>

namespace testsupport {

struct SipPhoneHome {
    QTemporaryDir home;
    Keyring keyring;
    PulseAudio pulse;

    bool start()
    {
        if (!home.isValid()) return false;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        return keyring.start() && pulse.start(440);
    }

    // The engine is one per process: each test function leaves it stopped.
    static void stopSharedEngine()
    {
        kavoro::SipEngine &engine = kavoro::SipEngine::shared();
        if (engine.isRunning()) {
            engine.shutdown();
            engine.setRunning(false);
        }
    }
};

} // namespace testsupport
