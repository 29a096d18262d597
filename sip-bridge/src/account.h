#pragma once

#include "engine.h"

#include <vector>

namespace ksip {

// One SIP account of the engine, keyed by the bridge's own identifier. Touched only
// on the stack thread, under the engine's stateLock.
struct KsipAccount {
    int32_t id = -1;
    std::shared_ptr<linphone::Account> account;
    // The account's URI as the application gave it (reported in "reg_state").
    std::string uri;
    // Credentials this account added to the core; removed with the account.
    std::vector<std::shared_ptr<linphone::AuthInfo>> authInfos;

    // The application wants this account registered.
    bool wantRegistered = true;
    // The pending re-registration timer on the stack thread, 0 when none.
    StackThread::TimerId retryTimer = 0;
    // Remaining retries with the short delay.
    int32_t fastRetries = 0;
    // The last registration state the stack reported, to tell a lost connection.
    linphone::RegistrationState lastState = linphone::RegistrationState::None;
    // The registrar did not answer over the account's TCP or TLS connection: the next
    // attempt goes over a new connection, since the old one may take messages and
    // never process them again.
    bool reconnect = false;

    // Media security of the account's calls: 0 off, 1 optional, 2 mandatory; and
    // whether SRTP needs a secure (TLS) signalling transport.
    int32_t srtpUse = 1;
    bool srtpSecureSignaling = false;
};

// The account with that identifier, or null. Takes stateLock itself (recursive).
KsipAccount *findAccount(EngineState &state, int32_t accId);

} // namespace ksip
