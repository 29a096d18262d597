// Accounts and registration.

#include "account.h"

namespace ksip {

void CoreListener::onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                                     const std::shared_ptr<linphone::Account> &,
                                                     linphone::RegistrationState, const std::string &)
{
}

void shutdownAccounts(EngineState &) {}

} // namespace ksip

extern "C" {

int32_t ksip_account_add(const ksip_account_config *) { return -1; }
int32_t ksip_account_remove(int32_t) { return -1; }
int32_t ksip_account_set_registration(int32_t, int32_t) { return -1; }
int32_t ksip_set_suspended(int32_t) { return -1; }
int32_t ksip_is_suspended(void) { return 0; }
int32_t ksip_handle_ip_change(void) { return -1; }

} // extern "C"
