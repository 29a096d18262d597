// Calls: make, answer, hang up, hold, DTMF, transfer, mute.

#include "call.h"

namespace ksip {

void CoreListener::onCallStateChanged(const std::shared_ptr<linphone::Core> &,
                                      const std::shared_ptr<linphone::Call> &, linphone::Call::State,
                                      const std::string &)
{
}

void CoreListener::onDtmfReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &,
                                  int)
{
}

void CoreListener::onTransferStateChanged(const std::shared_ptr<linphone::Core> &,
                                          const std::shared_ptr<linphone::Call> &, linphone::Call::State)
{
}

void shutdownCalls(EngineState &) {}

} // namespace ksip

extern "C" {

int32_t ksip_call_make(int32_t, const char *, const char *) { return -1; }
int32_t ksip_call_make_no_headers(int32_t acc_id, const char *dst_uri) { return ksip_call_make(acc_id, dst_uri, nullptr); }
int32_t ksip_call_answer(int32_t, int32_t) { return -1; }
int32_t ksip_call_hangup(int32_t, int32_t) { return -1; }
int32_t ksip_call_hold(int32_t) { return -1; }
int32_t ksip_call_unhold(int32_t) { return -1; }
int32_t ksip_call_send_dtmf(int32_t, const char *) { return -1; }
int32_t ksip_call_transfer(int32_t, const char *) { return -1; }
int32_t ksip_call_transfer_attended(int32_t, int32_t) { return -1; }
int32_t ksip_call_set_mute(int32_t, int32_t) { return -1; }

} // extern "C"
