// The application's own definitions of the SIP bridge's functions, which load the bridge
// when the engine starts instead of when the process starts.
//
// The bridge brings the SIP stack with it, some 120 shared libraries. Linked as usual, the
// dynamic loader maps and relocates all of them before main() runs: 150 to 300 ms of CPU,
// every millisecond of it before the window can be shown. Here the executable defines the
// bridge's functions itself (the linker then drops the bridge from the libraries loaded at
// start), and each forwards to the real function in the bridge.
//
// The bridge is loaded by the calls that work without a running engine or start one:
// ksip_init, ksip_version and ksip_set_ca_pem. Before it is loaded no engine can be running,
// so every other call gives the bridge's own answer for "not running" without loading it.

#include "ksip.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

struct Bridge {
    const char *(*version)(void);
    int32_t (*init)(const ksip_config *, ksip_event_callback);
    int32_t (*shutdown)(void);
    int32_t (*setCaPem)(const char *);
    void (*free)(char *);
    int32_t (*accountAdd)(const ksip_account_config *);
    int32_t (*accountRemove)(int32_t);
    int32_t (*accountSetRegistration)(int32_t, int32_t);
    int32_t (*setSuspended)(int32_t);
    int32_t (*isSuspended)(void);
    int32_t (*handleIpChange)(void);
    int32_t (*callMake)(int32_t, const char *, const char *);
    int32_t (*callMakeNoHeaders)(int32_t, const char *);
    int32_t (*callAnswer)(int32_t, int32_t);
    int32_t (*callHangup)(int32_t, int32_t);
    int32_t (*callHold)(int32_t);
    int32_t (*callUnhold)(int32_t);
    int32_t (*callSendDtmf)(int32_t, const char *);
    int32_t (*callTransfer)(int32_t, const char *);
    int32_t (*callTransferAttended)(int32_t, int32_t);
    int32_t (*callSetMute)(int32_t, int32_t);
    char *(*audioListDevices)(void);
    int32_t (*audioSetDevices)(int32_t, int32_t);
    int32_t (*audioEnable)(int32_t);
    int32_t (*audioIsEnabled)(void);
};

Bridge bridge;
std::once_flag loadOnce;
// Set once every function of `bridge` is resolved; never reset (the bridge stays loaded).
std::atomic<bool> loaded{false};

template <typename F> bool resolve(void *library, const char *name, F &target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    if (target) return true;
    std::fprintf(stderr, "SIP-Bibliothek ohne %s\n", name);
    return false;
}

// The bridge's libraries as this build's machine found them, those needed by others last.
const char *const bridgeDependencies[] = {
#include "ksip_dependencies.inc"
    nullptr};

// Loading the bridge in one piece holds the dynamic loader's lock for as long as mapping and
// relocating its libraries takes (100 to 300 ms), and any other thread that needs the loader
// meanwhile waits: the UI thread does whenever Qt or GLib looks up a symbol or loads a plugin,
// and froze for that long right after the window had shown. Loaded one library at a time,
// dependencies first, each holds the lock for at most about 10 ms and a waiting thread gets
// it in between (the loading takes some 30 ms longer); the bridge itself then finds all of
// them loaded. A library missing here (the machine changed since the build) is simply left
// to the bridge's own load, which reports it.
void loadDependenciesOneByOne()
{
    std::size_t count = 0;
    while (bridgeDependencies[count]) ++count;
    for (std::size_t i = count; i-- > 0;) {
        if (void *loaded = dlopen(bridgeDependencies[i], RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
            dlclose(loaded);
            continue;
        }
        dlopen(bridgeDependencies[i], RTLD_LAZY | RTLD_LOCAL);
        // The lock is not handed over on release: without a pause this thread takes it
        // again before a woken waiter runs, and the waiter waits for the whole list.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void loadBridge()
{
    loadDependenciesOneByOne();
    // Found through the executable's run path, as a linked library would be.
    void *library = dlopen("libksip.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "SIP-Bibliothek nicht ladbar: %s\n", dlerror());
        return;
    }
    Bridge b{};
    const bool all =
        resolve(library, "ksip_version", b.version) && resolve(library, "ksip_init", b.init) &&
        resolve(library, "ksip_shutdown", b.shutdown) && resolve(library, "ksip_set_ca_pem", b.setCaPem) &&
        resolve(library, "ksip_free", b.free) && resolve(library, "ksip_account_add", b.accountAdd) &&
        resolve(library, "ksip_account_remove", b.accountRemove) &&
        resolve(library, "ksip_account_set_registration", b.accountSetRegistration) &&
        resolve(library, "ksip_set_suspended", b.setSuspended) &&
        resolve(library, "ksip_is_suspended", b.isSuspended) &&
        resolve(library, "ksip_handle_ip_change", b.handleIpChange) && resolve(library, "ksip_call_make", b.callMake) &&
        resolve(library, "ksip_call_make_no_headers", b.callMakeNoHeaders) &&
        resolve(library, "ksip_call_answer", b.callAnswer) && resolve(library, "ksip_call_hangup", b.callHangup) &&
        resolve(library, "ksip_call_hold", b.callHold) && resolve(library, "ksip_call_unhold", b.callUnhold) &&
        resolve(library, "ksip_call_send_dtmf", b.callSendDtmf) &&
        resolve(library, "ksip_call_transfer", b.callTransfer) &&
        resolve(library, "ksip_call_transfer_attended", b.callTransferAttended) &&
        resolve(library, "ksip_call_set_mute", b.callSetMute) &&
        resolve(library, "ksip_audio_list_devices", b.audioListDevices) &&
        resolve(library, "ksip_audio_set_devices", b.audioSetDevices) &&
        resolve(library, "ksip_audio_enable", b.audioEnable) &&
        resolve(library, "ksip_audio_is_enabled", b.audioIsEnabled);
    if (!all) return;
    bridge = b;
    loaded.store(true, std::memory_order_release);
}

// Loads the bridge on the first call; false when it cannot be loaded.
bool load()
{
    std::call_once(loadOnce, loadBridge);
    return loaded.load(std::memory_order_acquire);
}

bool isLoaded()
{
    return loaded.load(std::memory_order_acquire);
}

} // namespace

extern "C" {

const char *ksip_version(void)
{
    return load() ? bridge.version() : "";
}
int32_t ksip_init(const ksip_config *config, ksip_event_callback callback)
{
    return load() ? bridge.init(config, callback) : -1;
}
int32_t ksip_shutdown(void)
{
    return isLoaded() ? bridge.shutdown() : -1;
}
int32_t ksip_set_ca_pem(const char *pem)
{
    return load() ? bridge.setCaPem(pem) : -1;
}

void ksip_free(char *text)
{
    // Texts handed out before the bridge was loaded come from the system allocator too.
    if (isLoaded()) {
        bridge.free(text);
    } else {
        std::free(text);
    }
}

int32_t ksip_account_add(const ksip_account_config *config)
{
    return isLoaded() ? bridge.accountAdd(config) : -1;
}
int32_t ksip_account_remove(int32_t acc_id)
{
    return isLoaded() ? bridge.accountRemove(acc_id) : -1;
}
int32_t ksip_account_set_registration(int32_t acc_id, int32_t on)
{
    return isLoaded() ? bridge.accountSetRegistration(acc_id, on) : -1;
}
int32_t ksip_set_suspended(int32_t suspended)
{
    return isLoaded() ? bridge.setSuspended(suspended) : -1;
}
int32_t ksip_is_suspended(void)
{
    return isLoaded() ? bridge.isSuspended() : 0;
}
int32_t ksip_handle_ip_change(void)
{
    return isLoaded() ? bridge.handleIpChange() : -1;
}

int32_t ksip_call_make(int32_t acc_id, const char *dst_uri, const char *extra_headers)
{
    return isLoaded() ? bridge.callMake(acc_id, dst_uri, extra_headers) : -1;
}
int32_t ksip_call_make_no_headers(int32_t acc_id, const char *dst_uri)
{
    return isLoaded() ? bridge.callMakeNoHeaders(acc_id, dst_uri) : -1;
}
int32_t ksip_call_answer(int32_t call_id, int32_t status_code)
{
    return isLoaded() ? bridge.callAnswer(call_id, status_code) : -1;
}
int32_t ksip_call_hangup(int32_t call_id, int32_t status_code)
{
    return isLoaded() ? bridge.callHangup(call_id, status_code) : -1;
}
int32_t ksip_call_hold(int32_t call_id)
{
    return isLoaded() ? bridge.callHold(call_id) : -1;
}
int32_t ksip_call_unhold(int32_t call_id)
{
    return isLoaded() ? bridge.callUnhold(call_id) : -1;
}
int32_t ksip_call_send_dtmf(int32_t call_id, const char *digits)
{
    return isLoaded() ? bridge.callSendDtmf(call_id, digits) : -1;
}
int32_t ksip_call_transfer(int32_t call_id, const char *dst_uri)
{
    return isLoaded() ? bridge.callTransfer(call_id, dst_uri) : -1;
}
int32_t ksip_call_transfer_attended(int32_t call_id, int32_t dst_call_id)
{
    return isLoaded() ? bridge.callTransferAttended(call_id, dst_call_id) : -1;
}
int32_t ksip_call_set_mute(int32_t call_id, int32_t mute)
{
    return isLoaded() ? bridge.callSetMute(call_id, mute) : -1;
}

char *ksip_audio_list_devices(void)
{
    if (isLoaded()) return bridge.audioListDevices();
    // Not running: an empty list, in a block the caller releases with ksip_free.
    char *empty = static_cast<char *>(std::malloc(3));
    if (empty) std::memcpy(empty, "[]", 3);
    return empty;
}
int32_t ksip_audio_set_devices(int32_t capture_dev, int32_t playback_dev)
{
    return isLoaded() ? bridge.audioSetDevices(capture_dev, playback_dev) : -1;
}
int32_t ksip_audio_enable(int32_t on)
{
    return isLoaded() ? bridge.audioEnable(on) : -1;
}
int32_t ksip_audio_is_enabled(void)
{
    return isLoaded() ? bridge.audioIsEnabled() : 0;
}

} // extern "C"
