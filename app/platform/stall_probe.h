#pragma once

// A measuring aid for the benchmarks: with KAVORO_STALL_PROBE set, a short timer on the UI
// thread notes how late each of its turns comes. Every turn later than a few milliseconds is
// printed to standard error as "kavoro-stall <end> <lateness>" (microseconds on the monotonic
// clock, and milliseconds), so that a benchmark can tell which of its phases the UI thread
// stalled in and for how long. Without the variable nothing runs.

#include <QObject>

namespace kavoro {

class StallProbe : public QObject {
public:
    // Starts a probe owned by the application when the variable is set; call it right after
    // the application object exists, so that the time before the event loop first turns counts.
    static void startIfAsked();

private:
    StallProbe();
    void timerEvent(QTimerEvent *event) override;

    qint64 lastUs_ = 0;
};

} // namespace kavoro
