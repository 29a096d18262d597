#pragma once

#include "engine.h"

namespace ksip {

// One call of the engine, keyed by the bridge's own identifier.
struct KsipCall {
    int32_t id = -1;
    int32_t accountId = -1;
    std::shared_ptr<linphone::Call> call;
};

} // namespace ksip
