#pragma once

#include "engine.h"

namespace ksip {

// One SIP account of the engine, keyed by the bridge's own identifier.
struct KsipAccount {
    int32_t id = -1;
    std::shared_ptr<linphone::Account> account;
    bool wantRegistered = true;
};

} // namespace ksip
