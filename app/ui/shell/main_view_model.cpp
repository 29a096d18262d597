#include "ui/shell/main_view_model.h"

namespace kavoro {

bool istBeschaeftigt(ZelvanoPhase::Kind phase)
{
    using K = ZelvanoPhase::Kind;
    return phase == K::WartetAufFreigabe || phase == K::SigningIn || phase == K::Provisioning;
}

bool needsSignIn(const MainViewZustand &zustand)
{
    if (!zustand.angemeldet) return true;
    // A device provisioned again keeps the working layout while its settings are complete.
    if (istBeschaeftigt(zustand.phase)) return !zustand.settingsComplete;
    return false;
}

} // namespace kavoro
