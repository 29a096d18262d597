// Engine lifecycle, event delivery and the stack's log over liblinphone.

#include "engine.h"

#include "account.h"
#include "call.h"
#include "events.h"

#include <belle-sip/belle-sip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

// The stack's SIP layer and its event loop are exported with C linkage but left out
// of its public headers. The bridge is linked with no undefined symbols allowed, so a
// stack without them fails the build, not the first start.
extern "C" {
void *linphone_core_get_sal(const LinphoneCore *core);
void *sal_get_stack_impl(void *sal);
}

namespace ksip {

std::atomic<EngineState *> gState{nullptr};
std::mutex apiLock;

namespace {

std::mutex caLock;
std::string caPem;

// Serialises delivery against shutdown clearing the callback: stack threads of the
// media layer may still log while the engine goes down.
std::mutex callbackLock;

constexpr int kEngineStartTimeoutMs = 15000;
// Periods of the stack thread's iterations (see iteratePeriod).
constexpr std::chrono::milliseconds kCallPeriod{20};
constexpr std::chrono::milliseconds kSteadyCallPeriod{200};
constexpr std::chrono::milliseconds kIdlePeriod{1000};
constexpr std::chrono::milliseconds kSettle{1000};
constexpr int kNeverSeconds = 365 * 24 * 3600;
// Status of an operating-system error, as the original stack numbered them.
constexpr int32_t kOsErrorBase = 120000;

std::string levelName(linphone::LogLevel level)
{
    switch (level) {
    case linphone::LogLevel::Debug: return "debug";
    case linphone::LogLevel::Trace: return "trace";
    case linphone::LogLevel::Message: return "message";
    case linphone::LogLevel::Warning: return "warning";
    case linphone::LogLevel::Error: return "error";
    case linphone::LogLevel::Fatal: return "fatal";
    }
    return "unknown";
}

int32_t levelNumber(linphone::LogLevel level)
{
    switch (level) {
    case linphone::LogLevel::Fatal:
    case linphone::LogLevel::Error: return 1;
    case linphone::LogLevel::Warning: return 2;
    case linphone::LogLevel::Message: return 3;
    case linphone::LogLevel::Trace: return 4;
    case linphone::LogLevel::Debug: return 5;
    }
    return 5;
}

unsigned int levelMask(int32_t logLevel)
{
    unsigned int mask = 0;
    if (logLevel >= 1) mask |= unsigned(linphone::LogLevel::Error) | unsigned(linphone::LogLevel::Fatal);
    if (logLevel >= 2) mask |= unsigned(linphone::LogLevel::Warning);
    if (logLevel >= 3) mask |= unsigned(linphone::LogLevel::Message);
    if (logLevel >= 4) mask |= unsigned(linphone::LogLevel::Trace);
    if (logLevel >= 5) mask |= unsigned(linphone::LogLevel::Debug);
    return mask;
}

// Turns every stack log line into a "log" event while an engine runs.
class LogWriter : public linphone::LoggingServiceListener {
public:
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService> &, const std::string &domain,
                             linphone::LogLevel level, const std::string &message) override
    {
        if (!gState.load()) return;
        const bool forDevelopers = stackLineForDevelopers(message);
        std::string line = levelName(level);
        line += " ";
        line += domain.empty() ? "liblinphone" : domain;
        line += ": ";
        line += message;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (forDevelopers) {
            std::fprintf(stderr, "%s\n", scrubSecrets(line).c_str());
            return;
        }
        deliverEvent(events::log(levelNumber(level), scrubSecrets(line)));
    }
};

std::shared_ptr<LogWriter> logWriter()
{
    // The service's wrapper must outlive every log line: its callbacks reach the
    // listener through it, and a released wrapper throws on the next line.
    static const auto service = linphone::LoggingService::get();
    static auto writer = [] {
        auto w = std::make_shared<LogWriter>();
        service->addListener(w);
        service->setLogLevelMask(0);
        return w;
    }();
    return writer;
}

std::string dataFolder()
{
    if (const char *dir = std::getenv("KSIP_DATA_DIR"); dir && *dir) return dir;
    std::string base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp";
    }
    return base + "/KavoroSoftphone/sip";
}

// Static settings that must be in place before the core is created. Nothing here
// writes a database, plays a built-in sound or ends a call by itself.
std::string coreConfigText(const ksip_config &config)
{
    std::string rc;
    rc += "[storage]\nuri=null\ncall_logs_db_uri=null\nzrtp_secrets_db_uri=null\n";
    rc += "[misc]\nfriends_db_uri=null\nmax_calls=8\nhistory_max_size=0\n";
    // A ringing call is declined once it rang longer than inc_timeout seconds, and 0
    // counts as "after one second": a year stands for "never".
    rc += "[sip]\ninc_timeout=" + std::to_string(kNeverSeconds) +
          "\nin_call_timeout=0\ndelayed_timeout=0\nsip_random_port=0\n";
    rc += "auto_answer_replacing_calls=0\nrefresh_generic_subscribe=0\n";
    // The bridge runs the registration retries and network changes itself: the
    // stack's own refresher retry is pushed out to a day, its network monitor is off.
    rc += "refresher_retry_after=86400000\nauto_net_state_mon=0\n";
    rc += "[rtp]\nnortp_timeout=86400\nnortp_onhold_timeout=86400\naudio_rtp_port=-1\n";
    // The jitter buffer starts small and grows only with the jitter it sees: the
    // stack's 60 ms start costs mouth-to-ear delay on every quiet network. It grows to
    // 100 ms at most (the stack allows 500, which a busy CPU reaches within a minute),
    // and gives back 40 ms a second once the jitter of the last two seconds is small
    // again (the stack's 20 ms per 5 s takes minutes to return from a spike).
    rc += "audio_jitt_comp=20\njitter_buffer_min_size=20\njitter_buffer_max_size=100\n";
    rc += "jitter_buffer_refresh_period=2000\njitter_buffer_ramp_refresh_period=1000\njitter_buffer_ramp_step=40\n";
    rc += "[sound]\nlocal_ring=\nremote_ring=\nringback_tone=\nhold_music=\ntone_indications=0\n";
    rc += "echocancellation=1\nec_tail_len=" + std::to_string(config.ec_tail_ms) + "\n";
    rc += "[video]\nautomatically_initiate=0\nautomatically_accept=0\ncapture=0\ndisplay=0\n";
    rc += "[net]\nenable_ipv6=0\n";
    return rc;
}

// Only G.722, PCMU and PCMA are offered, G.722 first.
void chooseCodecs(linphone::Core &core)
{
    auto types = core.getAudioPayloadTypes();
    std::list<std::shared_ptr<linphone::PayloadType>> ordered;
    for (const char *wanted : {"G722", "PCMU", "PCMA"}) {
        for (auto &type : types) {
            if (strcasecmp(type->getMimeType().c_str(), wanted) == 0) ordered.push_back(type);
        }
    }
    for (auto &type : types) type->enable(false);
    for (auto &type : ordered) type->enable(true);
    for (auto &type : types) {
        bool chosen = false;
        for (auto &o : ordered) chosen = chosen || o == type;
        if (!chosen) ordered.push_back(type);
    }
    core.setAudioPayloadTypes(ordered);
}

// A port that we cannot bind ourselves will not be bound by the stack either; the
// stack only logs such a failure, so check before handing the port over.
int probePort(int type, int port)
{
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return errno;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    int rc = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

// Creates the folder and every missing parent with mode 0700 (parents that exist
// keep theirs), so that no folder made here shows the stack's files to other users.
int createPrivateFolder(const std::string &path)
{
    std::filesystem::path target(path);
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = target; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    // The folder itself holds the stack's files: private even when it existed before.
    if (::chmod(target.c_str(), 0700) != 0) return errno;
    return 0;
}

// What a call or registration did while the stack thread waited in the stack's loop
// (an answer arrived) is followed up by an iteration at once: the stack finishes some
// of it there (streams, the next registration step). Runs on the stack thread.
class PaceListener : public linphone::CoreListener {
public:
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &,
                            linphone::Call::State, const std::string &) override
    {
        followUp();
    }
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &, linphone::RegistrationState,
                                           const std::string &) override
    {
        followUp();
    }

private:
    static void followUp()
    {
        if (EngineState *state = gState.load()) state->stack.iterateSoon();
    }
};

// The stack handles its sockets and timers (requests, answers, retransmissions, the
// registration refresh) while the stack thread waits in its loop, so an incoming
// request is seen at once whatever the period. Iterations drive the rest: the calls'
// one-second timers, media events such as received DTMF and statistics (a call's
// period), and the steps that follow an operation or a change of account or network
// (the short period for a while after each operation). A phone idle all day is woken
// about once a second. Once every call is established or held and nothing happened for
// a while, the media threads carry the call by themselves: an iteration then only
// hands on received DTMF and statistics, and a slower period saves most of the stack
// thread's CPU during a call. Whatever happens to a call (an answer, a request, an
// operation) brings the short period back at once.
bool callIsSteady(LinphoneCall *call)
{
    switch (linphone_call_get_state(call)) {
    case LinphoneCallStreamsRunning:
    case LinphoneCallPaused:
    case LinphoneCallPausedByRemote: return true;
    default: return false;
    }
}

std::chrono::milliseconds iteratePeriod(EngineState &state, bool recentWork)
{
    if (!state.core) return kCallPeriod;
    if (recentWork) return kCallPeriod;
    const bctbx_list_t *calls = linphone_core_get_calls(state.core->cPtr());
    if (!calls) return kIdlePeriod;
    for (const bctbx_list_t *it = calls; it; it = bctbx_list_next(it)) {
        if (!callIsSteady(static_cast<LinphoneCall *>(bctbx_list_get_data(it)))) return kCallPeriod;
    }
    return kSteadyCallPeriod;
}

void quitStackLoop(void *loop)
{
    belle_sip_main_loop_quit(static_cast<belle_sip_main_loop_t *>(loop));
}

// Lets the stack thread wait in the stack's own event loop. Runs on the stack thread.
void waitInStackLoop(EngineState &state)
{
    auto *stack = static_cast<belle_sip_stack_t *>(sal_get_stack_impl(linphone_core_get_sal(state.core->cPtr())));
    belle_sip_main_loop_t *loop = stack ? belle_sip_stack_get_main_loop(stack) : nullptr;
    if (!loop) return; // the thread keeps waiting on its own, at the same periods
    StackThread &thread = state.stack;
    thread.setWaiter([loop](std::chrono::milliseconds wait) { belle_sip_main_loop_sleep(loop, int(wait.count())); },
                     [loop, &thread] {
                         // On its own thread the loop is either not waiting or running
                         // the code that asks; from others a task wakes it and ends the wait.
                         if (thread.isCurrent()) {
                             belle_sip_main_loop_quit(loop);
                         } else {
                             belle_sip_main_loop_do_later(loop, quitStackLoop, loop);
                         }
                     });
}

std::shared_ptr<PaceListener> paceListener()
{
    static const auto listener = std::make_shared<PaceListener>();
    return listener;
}

struct StartFailure {
    std::string title;
    std::string reason;
    int32_t status;
    int line;
};

// Runs on the stack thread. Returns nothing on success.
std::optional<StartFailure> startCore(EngineState &state, const ksip_config &config)
{
    if (config.port < 0 || config.port > 65534)
        return StartFailure{"transportCreate", "Invalid port", 22 + kOsErrorBase, __LINE__};
    if (config.port > 0) {
        if (int err = probePort(SOCK_DGRAM, config.port))
            return StartFailure{"transportCreate", std::strerror(err), kOsErrorBase + err, __LINE__};
    }

    const std::string folder = dataFolder() + "/";
    if (int err = createPrivateFolder(dataFolder()))
        return StartFailure{"libCreate", std::strerror(err), kOsErrorBase + err, __LINE__};

    // The only media plugin the stack ships is its Qt5 video display: with video off it
    // would only map a second Qt into the process. An empty folder of our own loads none.
    const std::string plugins = folder + "msplugins";
    if (int err = createPrivateFolder(plugins))
        return StartFailure{"libCreate", std::strerror(err), kOsErrorBase + err, __LINE__};

    auto factory = linphone::Factory::get();
    factory->setDataDir(folder);
    factory->setConfigDir(folder);
    factory->setMspluginsDir(plugins);
    auto rc = factory->createConfigFromString(coreConfigText(config));
    auto core = factory->createCoreWithConfig(rc, nullptr);
    if (!core) return StartFailure{"libCreate", "Core could not be created", -5, __LINE__};

    core->addListener(state.listener);
    core->addListener(paceListener());
    const std::string ua = config.user_agent ? config.user_agent : "kavoro-softphone";
    const auto slash = ua.find('/');
    core->setUserAgent(ua.substr(0, slash), slash == std::string::npos ? std::string() : ua.substr(slash + 1));
    core->setIncTimeout(kNeverSeconds);
    core->setInCallTimeout(0);
    core->setRing("");
    core->setRingback("");
    // No hold music: an empty "hold_music" setting counts as unset and the stack then
    // opens its own default file (missing here) whenever a call is held. Without a
    // file the held side simply hears nothing.
    linphone_core_set_play_file(core->cPtr(), nullptr);
    linphone_core_set_record_file(core->cPtr(), nullptr);
    core->enableEchoCancellation(true);
    core->enableVideoCapture(false);
    core->enableVideoDisplay(false);
    core->setAudioPort(-1);
    core->setUseRfc2833ForDtmf(true);
    core->setUseInfoForDtmf(false);
    core->enableIpv6(false);
    chooseCodecs(*core);
    // No chat: every MESSAGE is answered 501 and never reaches the stack's chat storage.
    core->disableChat(linphone::Reason::NotImplemented);
    // No GRUU: with it the Contact of calls names the registrar's domain instead of
    // this endpoint, and a registrar that does not route GRUUs (in-dialog NOTIFY,
    // BYE) answers 478 to the other side.
    core->removeSupportedTag("gruu");

    if (config.stun_server && *config.stun_server) {
        auto policy = core->createNatPolicy();
        policy->setStunServer(config.stun_server);
        policy->enableStun(true);
        core->setNatPolicy(policy);
    }

    // The TLS configuration itself waits for the first TLS account (prepareTls).
    core->verifyServerCertificates(true);
    core->verifyServerCn(true);

    auto transports = factory->createTransports();
    // Requests reach this side only over what it opened itself: the TCP or TLS
    // connection to its registrar or proxy, or over UDP a socket connected to it, from
    // which the kernel drops datagrams of every other sender. Nothing listens where any
    // host could reach the stack's parser. Only a port given explicitly (a setup of
    // peers calling each other without a proxy) is listened on.
    transports->setUdpPort(config.port == 0 ? LC_SIP_TRANSPORT_DONTBIND : config.port);
    transports->setTcpPort(LC_SIP_TRANSPORT_DONTBIND);
    transports->setTlsPort(LC_SIP_TRANSPORT_DONTBIND);
    transports->setDtlsPort(0);
    if (core->setTransports(transports) != 0)
        return StartFailure{"transportCreate", "Transports could not be set", -5, __LINE__};

    state.core = core;
    if (core->start() != 0) return StartFailure{"libStart", "Core start failed", -5, __LINE__};
    for (int waited = 0; core->getGlobalState() != linphone::GlobalState::On; waited += 5) {
        if (waited >= kEngineStartTimeoutMs)
            return StartFailure{"libStart", "Core did not reach state On", -5, __LINE__};
        core->iterate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Without the stack's own network monitor the network counts as down until told.
    core->setNetworkReachable(true);

    // The stack reports a failed bind only in its log: check what it really listens on.
    auto used = core->getTransportsUsed();
    if (config.port > 0 && used->getUdpPort() <= 0)
        return StartFailure{"transportCreate", "Address already in use", kOsErrorBase + EADDRINUSE, __LINE__};
    return std::nullopt;
}

void stopCore(EngineState &state)
{
    if (!state.core) return;
    state.stack.clearWaiter();
    auto core = state.core;
    core->stop();
    core->removeListener(state.listener);
    core->removeListener(paceListener());
    state.core.reset();
}

void destroyEngineState(EngineState *state)
{
    {
        std::lock_guard lock(callbackLock);
        state->callback = nullptr;
        gState.store(nullptr);
    }
    state->stack.stop();
    delete state;
}

} // namespace

EngineState::EngineState() : listener(std::make_shared<CoreListener>()) {}

int32_t prepareTls(EngineState &state)
{
    if (state.tls || !state.core) return 0;
    std::string tlsError;
    auto tls = TlsClientConfig::create(state.caPem, tlsError);
    if (!tls) return KSIP_ERROR("transportCreate", tlsError, -5);
    state.tls = std::move(tls);
    linphone_core_set_ssl_config(state.core->cPtr(), state.tls->sslConfig());
    // The stack still puts its own trusted CAs into each connection: keep them the same.
    if (!state.caPem.empty()) state.core->setRootCaData(trustedCaPem(state.caPem));
    return 0;
}
EngineState::~EngineState() = default;

void deliverEvent(const std::string &text)
{
    std::lock_guard lock(callbackLock);
    EngineState *state = gState.load();
    if (!state || !state->callback) return;
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    state->callback(copy);
}

int32_t emitErrorEvent(const std::string &title, const std::string &reason, int32_t status, const char *file, int line)
{
    deliverEvent(events::error(title, reason, status, std::string(file) + ":" + std::to_string(line)));
    return status > 0 ? status : -5;
}

void CoreListener::onGlobalStateChanged(const std::shared_ptr<linphone::Core> &, linphone::GlobalState,
                                        const std::string &)
{
}

} // namespace ksip

using namespace ksip;

extern "C" {

const char *ksip_version(void)
{
    static const std::string version = linphone::Core::getVersion();
    return version.c_str();
}

int32_t ksip_init(const ksip_config *config, ksip_event_callback callback)
{
    std::lock_guard api(apiLock);
    if (gState.load()) return -2;
    if (!config) return -3;

    std::string pem;
    {
        std::lock_guard ca(caLock);
        pem = caPem;
    }

    logWriter();
    linphone::LoggingService::get()->setLogLevelMask(levelMask(config->log_level));

    auto *state = new EngineState();
    state->callback = callback;
    state->caPem = std::move(pem);
    gState.store(state);
    state->stack.start();

    const ksip_config copy = *config;
    auto failure = state->stack.run([&] { return startCore(*state, copy); });
    // With "any free port" the stack picks random ports itself and does not try another
    // when one is taken meanwhile: start again with new ones before giving up.
    for (int attempt = 1; failure && copy.port == 0 && failure->title == "transportCreate" && attempt < 4; ++attempt) {
        state->stack.run([&] {
            stopCore(*state);
            state->tls.reset();
        });
        failure = state->stack.run([&] { return startCore(*state, copy); });
    }
    if (failure) {
        const int32_t result =
            emitErrorEvent(failure->title, failure->reason, failure->status, __FILE_NAME__, failure->line);
        state->stack.run([&] { stopCore(*state); });
        destroyEngineState(state);
        return result;
    }

    state->stack.setIterate([state] {
        if (state->core) state->core->iterate();
    });
    state->stack.run([state] {
        noteAudioDevices(*state);
        waitInStackLoop(*state);
    });
    state->stack.setPace(kSettle, [state](bool recentWork) { return iteratePeriod(*state, recentWork); });

    deliverEvent(events::engineState(ksip_version()));
    // Not waited for: it takes the stack thread's next quiet moment, not the caller's time.
    state->stack.post([state] { prepareFirstCall(*state); });
    return 0;
}

int32_t ksip_shutdown(void)
{
    std::lock_guard api(apiLock);
    EngineState *state = gState.load();
    if (!state) return -1;
    state->stack.run([state] {
        if (state->core) {
            state->core->terminateAllCalls();
            shutdownCalls(*state);
            shutdownAccounts(*state);
        }
        stopCore(*state);
    });
    {
        std::lock_guard lock(state->stateLock);
        state->calls.clear();
        state->accounts.clear();
    }
    destroyEngineState(state);
    return 0;
}

int32_t ksip_set_ca_pem(const char *pem)
{
    std::lock_guard ca(caLock);
    caPem = pem ? pem : "";
    return 0;
}

void ksip_free(char *text)
{
    std::free(text);
}

} // extern "C"
