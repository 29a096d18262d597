// Accounts and registration.
//
// liblinphone retries registrations on its own schedule and reports neither a lost
// connection nor a network change. The bridge therefore switches the stack's retry
// off as far as it goes (a day-long refresher retry, no network monitoring of its
// own, see engine.cpp) and runs its own schedule on the stack thread's timers:
// 500 ms after a lost TCP/TLS connection, 3000 ms for the fast retries that follow a
// lost connection, a network change or a resume, 30000 ms otherwise.
//
// What the bridge makes up because the stack has no counterpart:
// - A lost connection: a registration that was active and then reports progress or
//   failure with a transport error (the stack's "retrying" report when the
//   connection of the refresher breaks) on a TCP or TLS account. The bridge reports
//   "Verbindung getrennt" (status 0) for that account and retries after 500 ms.
// - Status codes: a successful registration or un-registration reports 200 "OK"
//   (the stack carries 0 there); a failure without a SIP answer reports 408
//   "Request Timeout" when nothing answered and 503 "Service Unavailable" for a
//   transport failure (connection refused, TLS or name resolution failure).
// - "expires_s": the configured expiry while registered, 0 otherwise (the stack
//   does not expose the time the registrar granted).
// - Network change progress ("ip_change"): op 2 once the stack's SIP connections
//   are shut down, op 3 for every account (its transport went with them), then per
//   account that wants registration op 4 when the new REGISTER (new Contact) has
//   its answer (status 0, or the SIP status of a failure), op 6 for each of the
//   account's calls (the stack re-INVITEs them itself once the network is back),
//   and op 7 with done=true when all accounts are through.

#include "account.h"

#include "call.h"

#include <belle-sip/auth-helper.h>

#include <algorithm>
#include <set>

namespace ksip {

namespace {

using std::chrono::milliseconds;

constexpr int kLostConnectionDelayMs = 500;
constexpr int kFastRetryDelayMs = 3000;
constexpr int kSlowRetryDelayMs = 30000;
constexpr int32_t kFastRetriesAfterDisruption = 3;
constexpr int kDefaultExpiresS = 300;

// IP-change steps as the application numbers them.
constexpr uint32_t kOpShutdownTransports = 2;
constexpr uint32_t kOpAccountTransportShutdown = 3;
constexpr uint32_t kOpAccountUpdateContact = 4;
constexpr uint32_t kOpAccountReinviteCalls = 6;
constexpr uint32_t kOpCompleted = 7;

// The network change in progress: accounts whose new registration has no answer yet.
// Stack thread only.
struct IpChangeProgress {
    bool active = false;
    std::set<int32_t> waiting;
};
IpChangeProgress ipChange;

// Accounts removed while registered: the stack still sends their un-REGISTER, which
// may need the credentials. They are dropped once that is through.
struct RetiredAccount {
    std::shared_ptr<linphone::Account> account;
    std::vector<std::shared_ptr<linphone::AuthInfo>> authInfos;
};
std::vector<RetiredAccount> retired;

// A line of the bridge's own in the stack's log, at the stack's "message" level.
void stackLog(const std::string &text)
{
    if (linphone::LoggingService::get()->getLogLevelMask() & unsigned(linphone::LogLevel::Message))
        deliverEvent(events::log(3, "message ksip: " + text));
}

void cancelRetry(EngineState &state, KsipAccount &acc)
{
    if (acc.retryTimer == 0) return;
    state.stack.cancelTimer(acc.retryTimer);
    acc.retryTimer = 0;
}

void reRegister(EngineState &state, KsipAccount &acc);

void onRetryTimer(int32_t accId)
{
    EngineState *state = runningState();
    if (!state) return;
    std::lock_guard lock(state->stateLock);
    KsipAccount *acc = findAccount(*state, accId);
    if (!acc) return;    // the account was removed meanwhile
    acc->retryTimer = 0; // fired: never cancel it again
    reRegister(*state, *acc);
}

// Replaces a pending retry: an account never has two.
void scheduleReRegister(EngineState &state, KsipAccount &acc, int delayMs)
{
    cancelRetry(state, acc);
    const int32_t id = acc.id;
    acc.retryTimer = state.stack.addTimer(milliseconds(delayMs), [id] { onRetryTimer(id); });
    stackLog("re-registration of account " + std::to_string(id) + " in " + std::to_string(delayMs) + " ms");
}

// Makes the stack send a fresh REGISTER. A refresh is only possible on a working
// registration; in every other state (failed, cleared, a transaction that broke with
// its connection) the stack only starts over when a registration setting changes,
// so the expiry is changed and set back within one step of the stack thread: the
// stack drops the old transaction and registers anew with unchanged settings.
bool startRegistration(KsipAccount &acc)
{
    auto current = acc.account->getParams();
    if (current->registerEnabled() && acc.account->getState() == linphone::RegistrationState::Ok) {
        acc.account->refreshRegister();
        return true;
    }
    auto params = current->clone();
    params->enableRegister(true);
    const int expires = params->getExpires();
    params->setExpires(expires + 1);
    if (acc.account->setParams(params) != 0) return false;
    auto again = params->clone();
    again->setExpires(expires);
    return acc.account->setParams(again) == 0;
}

void reRegister(EngineState &state, KsipAccount &acc)
{
    if (!acc.wantRegistered || state.suspended) return;
    if (acc.reconnect) {
        // The stack has no way to close one connection: all SIP connections are closed
        // and the stack opens new ones as it needs them, as after a network change.
        acc.reconnect = false;
        stackLog("account " + std::to_string(acc.id) + " registers over a new connection");
        state.core->setSipNetworkReachable(false);
        state.core->setSipNetworkReachable(true);
    }
    if (!startRegistration(acc)) {
        KSIP_ERROR("Account::setRegistration", "Registration could not be started", -5);
        scheduleReRegister(state, acc, kSlowRetryDelayMs);
    }
}

bool connectionOriented(const KsipAccount &acc)
{
    auto params = acc.account->getParams();
    auto routes = params->getRoutesAddresses();
    std::shared_ptr<const linphone::Address> next =
        routes.empty() ? params->getServerAddress() : std::shared_ptr<const linphone::Address>(routes.front());
    return next && next->getTransport() != linphone::TransportType::Udp;
}

struct Report {
    bool active = false;
    uint32_t code = 0;
    std::string reason;
};

Report reportOf(linphone::Account &account, linphone::RegistrationState state, const std::string &message)
{
    switch (state) {
    case linphone::RegistrationState::Ok: return {true, 200, "OK"};
    case linphone::RegistrationState::Cleared: return {false, 200, "OK"};
    default: break;
    }
    auto info = account.getErrorInfo();
    const int code = info ? info->getProtocolCode() : 0;
    std::string phrase = info ? info->getPhrase() : std::string();
    if (code >= 300 && code <= 699) return {false, uint32_t(code), phrase.empty() ? message : phrase};
    const auto reason = info ? info->getReason() : linphone::Reason::None;
    if (reason == linphone::Reason::NoResponse || reason == linphone::Reason::ServerTimeout)
        return {false, 408, "Request Timeout"};
    return {false, 503, "Service Unavailable"};
}

// The stack's report when the connection under a working registration broke: its
// refresher failed with a transport error (or the 503 it makes of one).
bool transportError(linphone::Account &account)
{
    auto info = account.getErrorInfo();
    if (!info) return false;
    return info->getReason() == linphone::Reason::IOError || info->getProtocolCode() == 503;
}

void emitIpChange(uint32_t op, int32_t status, int32_t accId, int32_t callId)
{
    deliverEvent(events::ipChange(op, status, accId, callId));
}

void finishIpChangeIfDone()
{
    if (!ipChange.active || !ipChange.waiting.empty()) return;
    ipChange.active = false;
    emitIpChange(kOpCompleted, 0, -1, -1);
}

// The account's part of a network change is through: its Contact is updated (or the
// attempt failed) and the stack re-INVITEs its calls.
void ipChangeAccountDone(EngineState &state, int32_t accId, int32_t status)
{
    if (!ipChange.active || ipChange.waiting.erase(accId) == 0) return;
    emitIpChange(kOpAccountUpdateContact, status, accId, -1);
    for (const auto &[callId, call] : state.calls)
        if (call && call->accountId == accId) emitIpChange(kOpAccountReinviteCalls, 0, accId, callId);
    finishIpChangeIfDone();
}

void connectionLost(EngineState &state, KsipAccount &acc)
{
    if (state.suspended || !acc.wantRegistered) return;
    deliverEvent(events::regState(acc.id, false, 0, "Verbindung getrennt", 0, acc.uri));
    acc.fastRetries = kFastRetriesAfterDisruption;
    scheduleReRegister(state, acc, kLostConnectionDelayMs);
}

std::string hostOf(const std::shared_ptr<const linphone::Address> &address)
{
    return address ? address->getDomain() : std::string();
}

// Digest credentials that answer only challenges of the account's own realms: the
// configured realm, or without one (or "*") the hosts of the account (its domain,
// registrar and proxy). The stack falls back to credentials by From domain when no
// realm matches; a precomputed HA1 it never offers to another realm, and the
// password itself never reaches the stack.
std::vector<std::shared_ptr<linphone::AuthInfo>> credentialsFor(const ksip_account_config &config,
                                                                const std::vector<std::string> &hosts)
{
    std::vector<std::shared_ptr<linphone::AuthInfo>> infos;
    if (!config.username) return infos;
    const std::string user = config.username;
    const std::string password = config.password ? config.password : "";
    std::vector<std::string> realms;
    if (config.realm && *config.realm && std::string(config.realm) != "*") {
        realms.push_back(config.realm);
    } else {
        for (const auto &host : hosts)
            if (!host.empty() && std::find(realms.begin(), realms.end(), host) == realms.end()) realms.push_back(host);
    }
    for (const auto &realm : realms) {
        char ha1[33] = {};
        if (belle_sip_auth_helper_compute_ha1(user.c_str(), realm.c_str(), password.c_str(), ha1) != 0) continue;
        // Keyed by the realm as domain too: the stack's lookup takes the first credential of
        // a user and domain, which with several realms is not necessarily the one asked for.
        infos.push_back(linphone::Factory::get()->createAuthInfo(user, "", "", ha1, realm, realm));
    }
    return infos;
}

// The stack keeps one credential per user, realm and domain: an account added again
// with the same user (new settings, a re-provisioning) shares it with the account it
// replaces, so removing the old account's credentials would leave the new one without.
bool credentialsInUse(EngineState &state, const std::shared_ptr<linphone::AuthInfo> &info,
                      const std::vector<std::shared_ptr<linphone::AuthInfo>> &leaving)
{
    const auto sameKey = [&](const std::shared_ptr<linphone::AuthInfo> &other) {
        return other != info && other->getUsername() == info->getUsername() && other->getRealm() == info->getRealm() &&
               other->getDomain() == info->getDomain();
    };
    std::lock_guard lock(state.stateLock);
    for (const auto &[id, acc] : state.accounts)
        if (std::any_of(acc->authInfos.begin(), acc->authInfos.end(), sameKey)) return true;
    for (const auto &other : retired)
        if (&other.authInfos != &leaving && std::any_of(other.authInfos.begin(), other.authInfos.end(), sameKey))
            return true;
    return false;
}

void removeCredentials(EngineState &state, const std::vector<std::shared_ptr<linphone::AuthInfo>> &infos)
{
    for (const auto &info : infos)
        if (!credentialsInUse(state, info, infos)) state.core->removeAuthInfo(info);
}

bool handleRetiredReport(EngineState &engine, const std::shared_ptr<linphone::Account> &account,
                         linphone::RegistrationState state)
{
    for (auto it = retired.begin(); it != retired.end(); ++it) {
        if (it->account->cPtr() != account->cPtr()) continue;
        if (state != linphone::RegistrationState::Progress) {
            removeCredentials(engine, it->authInfos);
            retired.erase(it);
        }
        return true;
    }
    return false;
}

// Whether the account's requests leave over TLS: its transport, or the addresses they
// are sent to.
bool usesTls(const ksip_account_config &config, const std::shared_ptr<linphone::Address> &registrar,
             const std::shared_ptr<linphone::Address> &proxy)
{
    if (config.transport == 2) return true;
    for (const auto &address : {registrar, proxy}) {
        if (address && (address->getSecure() || address->getTransport() == linphone::TransportType::Tls)) return true;
    }
    return false;
}

int32_t addAccount(EngineState &state, const ksip_account_config &config)
{
    auto &core = *state.core;
    auto factory = linphone::Factory::get();
    auto identity = factory->createAddress(config.id_uri);
    if (!identity) return KSIP_ERROR("Account::create", std::string("Invalid id URI: ") + config.id_uri, -5);
    auto registrar = factory->createAddress(config.registrar_uri);
    if (!registrar)
        return KSIP_ERROR("Account::create", std::string("Invalid registrar URI: ") + config.registrar_uri, -5);
    std::shared_ptr<linphone::Address> proxy;
    if (config.proxy_uri && *config.proxy_uri) {
        proxy = factory->createAddress(config.proxy_uri);
        if (!proxy) return KSIP_ERROR("Account::create", std::string("Invalid proxy URI: ") + config.proxy_uri, -5);
    }

    // The TLS configuration must be in place before the account's first REGISTER.
    if (usesTls(config, registrar, proxy)) {
        if (int32_t failed = prepareTls(state)) return failed;
    }

    auto params = core.createAccountParams();
    if (params->setIdentityAddress(identity) != 0) return KSIP_ERROR("Account::create", "Identity not accepted", -5);
    // liblinphone sends REGISTER to its server address and ignores routes for it: with an
    // outbound proxy, that address must be the proxy, or the registration never leaves
    // through it. Calls still follow the route below.
    if (params->setServerAddress(proxy ? proxy : registrar) != 0)
        return KSIP_ERROR("Account::create", "Registrar not accepted", -5);
    // Every request of the account leaves through its proxy, or else its registrar:
    // nothing the other side names (a transfer target, say) is contacted directly.
    if (params->setRoutesAddresses({proxy ? proxy : registrar}) != 0)
        return KSIP_ERROR("Account::create", "Route not accepted", -5);
    params->setExpires(config.reg_timeout_s > 0 ? config.reg_timeout_s : kDefaultExpiresS);
    params->enableRegister(!state.suspended);
    if (config.contact_uri_params && *config.contact_uri_params)
        params->setContactUriParameters(config.contact_uri_params);
    params->enablePublish(false);
    params->enableQualityReporting(false);
    params->setPushNotificationAllowed(false);
    params->setRemotePushNotificationAllowed(false);

    auto acc = std::make_unique<KsipAccount>();
    acc->uri = config.id_uri;
    acc->srtpUse = config.srtp == 0 ? 0 : (config.srtp == 2 ? 2 : 1);
    acc->srtpSecureSignaling = config.transport == 2;
    // Incoming offers meet the core-wide setting before the bridge sees the call: SRTP
    // accepted whenever the account uses it. Mandatory must be core-wide as well: the
    // stack reads it there when a peer refuses an SRTP offer with 488, and without it
    // tries again in plain RTP.
    core.setMediaEncryption(acc->srtpUse == 0 ? linphone::MediaEncryption::None : linphone::MediaEncryption::SRTP);
    core.setMediaEncryptionMandatory(acc->srtpUse == 2);
    acc->authInfos = credentialsFor(config, {identity->getDomain(), hostOf(registrar), hostOf(proxy)});

    // Credentials first: the first REGISTER goes out on the next iteration and its
    // challenge must find them.
    for (const auto &info : acc->authInfos) core.addAuthInfo(info);
    acc->account = core.createAccount(params);
    if (!acc->account || core.addAccount(acc->account) != linphone::Status(0)) {
        removeCredentials(state, acc->authInfos);
        return KSIP_ERROR("Account::create", "The stack refused the account", -5);
    }

    std::lock_guard lock(state.stateLock);
    acc->id = state.nextAccountId++;
    const int32_t id = acc->id;
    state.accounts[id] = std::move(acc);
    return id;
}

} // namespace

KsipAccount *findAccount(EngineState &state, int32_t accId)
{
    std::lock_guard lock(state.stateLock);
    auto it = state.accounts.find(accId);
    return it == state.accounts.end() ? nullptr : it->second.get();
}

void CoreListener::onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                                     const std::shared_ptr<linphone::Account> &account,
                                                     linphone::RegistrationState regState, const std::string &message)
{
    EngineState *state = runningState();
    if (!state || !account) return;
    std::lock_guard lock(state->stateLock);
    KsipAccount *acc = nullptr;
    for (auto &[id, candidate] : state->accounts)
        if (candidate->account && candidate->account->cPtr() == account->cPtr()) acc = candidate.get();
    if (!acc) {
        handleRetiredReport(*state, account, regState);
        return;
    }

    const auto previous = acc->lastState;
    acc->lastState = regState;
    using RS = linphone::RegistrationState;
    if (regState == RS::Progress || regState == RS::None) {
        if (regState == RS::Progress && previous == RS::Ok && connectionOriented(*acc) && transportError(*account))
            connectionLost(*state, *acc);
        return;
    }
    if (regState == RS::Failed && previous == RS::Ok && connectionOriented(*acc) && transportError(*account)) {
        connectionLost(*state, *acc);
        return;
    }

    const Report report = reportOf(*account, regState, message);
    acc->reconnect = report.code == 408 && connectionOriented(*acc);
    const uint32_t expires = report.active ? uint32_t(account->getParams()->getExpires()) : 0;
    deliverEvent(events::regState(acc->id, report.active, report.code, report.reason, expires, acc->uri));

    if (report.code <= 299) {
        acc->fastRetries = 0;
    } else if (acc->wantRegistered && !state->suspended) {
        if (acc->fastRetries != 0) {
            --acc->fastRetries;
            scheduleReRegister(*state, *acc, kFastRetryDelayMs);
        } else {
            scheduleReRegister(*state, *acc, kSlowRetryDelayMs);
        }
    }
    if (regState != RS::Cleared) ipChangeAccountDone(*state, acc->id, report.active ? 0 : int32_t(report.code));
}

void shutdownAccounts(EngineState &state)
{
    std::lock_guard lock(state.stateLock);
    for (auto &[id, acc] : state.accounts) {
        acc->wantRegistered = false;
        cancelRetry(state, *acc);
    }
    // The core's stop un-REGISTERs every account; nothing of ours reports on it.
    state.accounts.clear();
    retired.clear();
    ipChange = {};
}

} // namespace ksip

using namespace ksip;

extern "C" {

int32_t ksip_account_add(const ksip_account_config *config)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    if (!config || !config->id_uri || !config->registrar_uri) return -3;
    return state->stack.run([&] { return state->core ? addAccount(*state, *config) : -1; });
}

int32_t ksip_account_remove(int32_t acc_id)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        if (!state->core) return -1;
        std::lock_guard lock(state->stateLock);
        auto it = state->accounts.find(acc_id);
        if (it == state->accounts.end()) return -4;
        KsipAccount &acc = *it->second;
        acc.wantRegistered = false;
        cancelRetry(*state, acc);
        const bool registered = acc.account->getState() == linphone::RegistrationState::Ok;
        // The account's calls end with it: nothing may act on a call of an account that
        // is gone, and later operations on them find nothing (-4).
        dropAccountCalls(*state, acc_id);
        state->core->removeAccount(acc.account); // un-REGISTERs a registered account
        if (registered) {
            retired.push_back({acc.account, std::move(acc.authInfos)});
        } else {
            removeCredentials(*state, acc.authInfos);
        }
        state->accounts.erase(it);
        if (ipChange.active && ipChange.waiting.erase(acc_id) != 0) finishIpChangeIfDone();
        return 0;
    });
}

int32_t ksip_account_set_registration(int32_t acc_id, int32_t on)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        if (!state->core) return -1;
        std::lock_guard lock(state->stateLock);
        KsipAccount *acc = findAccount(*state, acc_id);
        if (!acc) return -4;
        acc->wantRegistered = on != 0;
        cancelRetry(*state, *acc);
        if (on) {
            if (!startRegistration(*acc))
                return KSIP_ERROR("Account::setRegistration", "Registration could not be started", -5);
            return 0;
        }
        auto params = acc->account->getParams()->clone();
        if (!params->registerEnabled()) return 0;
        params->enableRegister(false); // the stack un-REGISTERs an active registration
        if (acc->account->setParams(params) != 0)
            return KSIP_ERROR("Account::setRegistration", "Registration could not be ended", -5);
        return 0;
    });
}

int32_t ksip_set_suspended(int32_t suspended)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        if (!state->core) return -1;
        std::lock_guard lock(state->stateLock);
        const bool wanted = suspended != 0;
        if (wanted == state->suspended) return 0;
        state->suspended = wanted;
        if (wanted) {
            for (auto &[id, acc] : state->accounts) cancelRetry(*state, *acc);
            // Closes every SIP connection; nothing is un-REGISTERed.
            state->core->setSipNetworkReachable(false);
        } else {
            state->core->setSipNetworkReachable(true);
            for (auto &[id, acc] : state->accounts) {
                acc->fastRetries = kFastRetriesAfterDisruption;
                reRegister(*state, *acc);
            }
        }
        deliverEvent(events::suspendState(wanted));
        return 0;
    });
}

int32_t ksip_is_suspended(void)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    return state && state->suspended ? 1 : 0;
}

int32_t ksip_handle_ip_change(void)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        if (!state->core) return -1;
        std::lock_guard lock(state->stateLock);
        if (state->suspended) return 0;
        for (auto &[id, acc] : state->accounts) {
            cancelRetry(*state, *acc);
            acc->fastRetries = kFastRetriesAfterDisruption;
        }
        ipChange = {};
        ipChange.active = true;

        // Shut down the SIP connections and bring them back: the stack then registers
        // every account anew with a Contact of the current address and repairs calls.
        state->core->setSipNetworkReachable(false);
        emitIpChange(kOpShutdownTransports, 0, -1, -1);
        for (auto &[id, acc] : state->accounts) emitIpChange(kOpAccountTransportShutdown, 0, id, -1);
        state->core->setSipNetworkReachable(true);

        for (auto &[id, acc] : state->accounts) {
            if (!acc->wantRegistered) continue;
            if (!startRegistration(*acc)) {
                for (auto &[otherId, other] : state->accounts)
                    if (other->wantRegistered) scheduleReRegister(*state, *other, kFastRetryDelayMs);
                ipChange = {};
                return KSIP_ERROR("Endpoint::handleIpChange", "Registration could not be started", -5);
            }
            ipChange.waiting.insert(id);
        }
        for (auto &[id, acc] : state->accounts)
            if (!acc->wantRegistered)
                for (const auto &[callId, call] : state->calls)
                    if (call && call->accountId == id) emitIpChange(kOpAccountReinviteCalls, 0, id, callId);
        finishIpChangeIfDone();
        return 0;
    });
}

} // extern "C"
