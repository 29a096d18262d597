#pragma once

// A measuring aid for the benchmarks: with KAVORO_FIRST_FRAME_PROBE set, the time the main
// window's first paint has been completed and handed to the display is printed to standard
// error once, as "kavoro-first-frame <microseconds on the monotonic clock>". The map event
// comes earlier than what a person sees; this is the frame itself. Without the variable
// nothing is installed.

class QWidget;

namespace kavoro {

void watchFirstFrame(QWidget &window);

} // namespace kavoro
