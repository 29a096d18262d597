// Sound devices.

#include "engine.h"

#include <cstdlib>
#include <cstring>

namespace {

char *copyText(const std::string &text)
{
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

using namespace ksip;

extern "C" {

char *ksip_audio_list_devices(void) { return copyText("[]"); }
int32_t ksip_audio_set_devices(int32_t, int32_t) { return -1; }
int32_t ksip_audio_enable(int32_t) { return -1; }

int32_t ksip_audio_is_enabled(void)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    return state && state->audioActive ? 1 : 0;
}

} // extern "C"
