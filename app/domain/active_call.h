#pragma once

#include "domain/call_state.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavoro {

// One call as the Softphone tracks it. `id`, `remoteUri` and `incoming` never change
// once the value is built; the Softphone updates the other fields in place.
struct ActiveCall {
    qint32 id = -1;    // the bridge's call identifier; the value's identity
    QString remoteUri; // may carry a quoted display name and <...> around the URI
    CallState state = CallState::Null;
    bool incoming = false;
    bool muted = false;
    bool onHold = false;                  // this side holds the call
    bool remoteHold = false;              // the other side holds the call
    std::optional<QDateTime> connectedAt; // when the call first reached CONFIRMED
    bool endedByUser = false;
    bool transferring = false;

    // The user part of the first "sip:"/"sips:" URI in `remoteUri` (everything after the
    // scheme's colon up to "@", ";" or ">"), else `remoteUri`; as the number it stands for
    // (escapes undone, control and format characters removed, trimmed: "%2A31%23" is "*31#").
    QString userPart() const;
    // The first quoted display name of `remoteUri` that is not empty once cleaned of
    // control and format characters, else `userPart()`.
    QString displayName() const;
    // The German status line of the call screen.
    QString statusText() const;
    bool isRingingIncoming() const;

    bool operator==(const ActiveCall &other) const = default;
};

} // namespace kavoro
