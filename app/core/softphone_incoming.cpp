// The Softphone's reactions to incoming calls, call states and transfer progress.

#include "softphone.h"

namespace kavoro {

// Call events are not turned into call state yet.

void Softphone::handleIncomingCall(const IncomingCallEvent &event)
{
    Q_UNUSED(event);
}

void Softphone::handleCallState(const CallStateEvent &event)
{
    Q_UNUSED(event);
}

void Softphone::handleTransferStatus(const TransferStatusEvent &event)
{
    Q_UNUSED(event);
}

} // namespace kavoro
