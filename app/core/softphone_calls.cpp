// The Softphone's call queries and call operations.

#include "softphone.h"

namespace kavoro {

std::optional<ActiveCall> Softphone::ringingCall() const
{
    for (const ActiveCall &call : calls_)
        if (call.isRingingIncoming()) return call;
    return std::nullopt;
}

std::optional<ActiveCall> Softphone::callWithId(qint32 callId) const
{
    for (const ActiveCall &call : calls_)
        if (call.id == callId) return call;
    return std::nullopt;
}

// Placing, answering and hanging up calls are not part of the controller yet.

void Softphone::dial(const QString &number)
{
    Q_UNUSED(number);
}

void Softphone::answer(const ActiveCall &call)
{
    Q_UNUSED(call);
}

void Softphone::hangup(const ActiveCall &call)
{
    Q_UNUSED(call);
}

} // namespace kavoro
