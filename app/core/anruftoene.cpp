/*
 * Plays incoming-call tones through one shared player, so a new tone replaces the one before it.
 * incoming() stores the ringtone the call asked for, callsChanged() looks it up when a waiting
 * call is left alone, and forget() drops it after the call is gone.
 */
#include "anruftoene.h"

#include "core/anrufregeln.h"
#include "core/ringtone_player.h"

namespace kavoro {

Anruftoene::Anruftoene(RingtonePlayer &player) : player_(player) {}

void Anruftoene::incoming(qint32 callId, const std::optional<QString> &klingelton, bool zweiter)
{
    klingeltonByCall_.insert(callId, klingelton);
    if (zweiter) {
        player_.stop();
        player_.playSystemSound(QStringLiteral("Tink"), 0.6f, 4.0);
        anklopfendeCall_ = callId;
    } else {
        player_.play(klingelton);
    }
}

void Anruftoene::silence()
{
    player_.stop();
    anklopfendeCall_.reset();
}

void Anruftoene::callsChanged(const QList<ActiveCall> &calls)
{
    const std::optional<ActiveCall> ringing = anrufregeln::ringingCall(calls);
    if (!ringing) {
        silence();
        return;
    }
    // The call that came in second got the call-waiting tone; alone now, it rings as a
    // first call would.
    if (calls.size() != 1 || anklopfendeCall_ != ringing->id) return;
    // Cleared before ringing, so that a further change with the same single call returns early
    // above and does not restart the ringtone.
    anklopfendeCall_.reset();
    player_.stop();
    player_.play(klingeltonByCall_.value(ringing->id));
}

void Anruftoene::forget(qint32 callId)
{
    klingeltonByCall_.remove(callId);
    if (anklopfendeCall_ == callId) anklopfendeCall_.reset();
}

} // namespace kavoro
