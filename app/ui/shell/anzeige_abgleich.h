#pragma once

// Waiting for the display server without holding the UI thread. A window's frame is handed to
// the X server in shared memory; the next paint of the window first asks the server whether
// it is done reading it, and waits for the answer. A paint right after the first frame can
// wait there for milliseconds while the server copies that frame. Work that leads to such a
// paint (the phone's start after the first frame) waits for the server here instead, with
// the event loop turning.

#include "platform/clock.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace kavoro {

// How long the display may take before the work runs anyway: the phone's start needs no
// display, and a stuck one must not keep it from registering.
inline constexpr std::chrono::milliseconds kAnzeigeHoechstens{100};

// Runs `danach` once, in `kontext`'s turn of the event loop, once the display server has
// handled every request this application sent it so far (on X11: the answer to a request
// sent now, asked for every millisecond of `uhr`), or after kAnzeigeHoechstens. Without an X
// display (offscreen, Wayland) in the next turn. Nothing runs once `kontext` is gone.
void nachDerAnzeige(QObject *kontext, Clock &uhr, std::function<void()> danach);

} // namespace kavoro
