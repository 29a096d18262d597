#pragma once

// Internal state of the running engine, shared by the bridge's source files.

#include "ksip.h"
#include "events.h"
#include "json_writer.h"
#include "stack_thread.h"
#include "tls_config.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ksip {

struct KsipAccount;
struct KsipCall;
class CoreListener;

struct EngineState {
    EngineState();
    ~EngineState();

    StackThread stack;
    std::shared_ptr<linphone::Core> core; // the endpoint; null until the stack is up
    std::shared_ptr<CoreListener> listener;
    std::unique_ptr<TlsClientConfig> tls; // outlives the core; made for the first TLS account
    std::string caPem;                    // the extra CA given for this run
    ksip_event_callback callback = nullptr;
    std::recursive_mutex stateLock;
    std::map<int32_t, std::unique_ptr<KsipAccount>> accounts;
    std::map<int32_t, std::unique_ptr<KsipCall>> calls;
    int32_t nextAccountId = 0;
    int32_t nextCallId = 0;
    bool audioActive = true;
    bool suspended = false;
    // The device list text as the stack last reported it, read without the stack thread:
    // the call screen asks for it while the stack is busy setting up a call.
    std::mutex devicesLock;
    std::string devicesJson = "[]";
};

// The running engine, or null. Read by stack and logging threads, so atomic.
extern std::atomic<EngineState *> gState;
// Held for the whole of almost every ksip_ operation.
extern std::mutex apiLock;

// Hands a finished event to the application's callback on the current thread.
void deliverEvent(const std::string &text);
inline void deliverEvent(const JsonEventWriter &writer)
{
    deliverEvent(writer.finish());
}

// Reports a stack failure as an "error" event; returns the status when positive, else -5.
int32_t emitErrorEvent(const std::string &title, const std::string &reason, int32_t status, const char *file, int line);
#define KSIP_ERROR(title, reason, status) ::ksip::emitErrorEvent((title), (reason), (status), __FILE_NAME__, __LINE__)

// The running engine with a stack, for operations that need one; null otherwise.
inline EngineState *runningState()
{
    EngineState *state = gState.load();
    return state && state->core ? state : nullptr;
}

// Receives the core's callbacks on the stack thread and hands them to the account
// and call parts of the bridge.
class CoreListener : public linphone::CoreListener {
public:
    void onGlobalStateChanged(const std::shared_ptr<linphone::Core> &core, linphone::GlobalState state,
                              const std::string &message) override;
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &core,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state, const std::string &message) override;
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &core, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &message) override;
    void onCallLogUpdated(const std::shared_ptr<linphone::Core> &core,
                          const std::shared_ptr<linphone::CallLog> &callLog) override;
    void onDtmfReceived(const std::shared_ptr<linphone::Core> &core, const std::shared_ptr<linphone::Call> &call,
                        int dtmf) override;
    void onTransferStateChanged(const std::shared_ptr<linphone::Core> &core,
                                const std::shared_ptr<linphone::Call> &transfered,
                                linphone::Call::State callState) override;
    void onAudioDevicesListUpdated(const std::shared_ptr<linphone::Core> &core) override;
};

// Gives the stack its TLS client configuration and trusted CAs, unless it has them
// already. Called on the stack thread before the first TLS account registers: parsing
// the system's CA bundle costs every start without one. Returns 0, or the status of
// the error event it reported.
int32_t prepareTls(EngineState &state);

// Called on the stack thread while the engine shuts down, before the core stops.
void shutdownCalls(EngineState &state);
void shutdownAccounts(EngineState &state);

} // namespace ksip
