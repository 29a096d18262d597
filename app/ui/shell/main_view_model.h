#pragma once

// The pure rules of the main window's content: which face it shows.

#include "service/zelvano_phase.h"

namespace kavoro {

struct MainViewZustand {
    // The account holds a session.
    bool angemeldet = false;
    ZelvanoPhase::Kind phase = ZelvanoPhase::Kind::SignedOut;
    // The Softphone's SIP settings are complete.
    bool settingsComplete = false;
};

// The account is working on a sign-in: waiting for approval, signing in or provisioning.
bool istBeschaeftigt(ZelvanoPhase::Kind phase);

// True while the window shows the full-window sign-in screen instead of the sidebar and
// the areas: no session; or a sign-in in progress without complete SIP settings.
bool needsSignIn(const MainViewZustand &zustand);

} // namespace kavoro
