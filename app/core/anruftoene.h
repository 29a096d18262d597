#pragma once

// The tones of incoming calls: the only call rings with the ringtone it asked for, a second
// call gets the call-waiting tone instead, and that call rings with its own ringtone once it
// is the only call left.

#include "domain/active_call.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

class RingtonePlayer;

class Anruftoene {
public:
    // The player must outlive this object.
    explicit Anruftoene(RingtonePlayer &player);

    // A call came in: as the only call, or beside another one (`zweiter`).
    void incoming(qint32 callId, const std::optional<QString> &klingelton, bool zweiter);
    // A call was answered: nothing rings any more.
    void silence();
    // The calls changed: silent without a ringing call; the call that got the call-waiting
    // tone rings with its own ringtone once it is alone.
    void callsChanged(const QList<ActiveCall> &calls);
    // Everything kept for a call, once the call is gone.
    void forget(qint32 callId);

private:
    RingtonePlayer &player_;
    // The ringtone an incoming call asked for, and the call that got the call-waiting tone.
    QHash<qint32, std::optional<QString>> klingeltonByCall_;
    std::optional<qint32> anklopfendeCall_;
};

} // namespace kavoro
