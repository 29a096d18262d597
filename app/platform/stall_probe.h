#pragma once

// A measuring aid for the benchmarks: with KAVORO_STALL_PROBE set, a short timer on the UI
// thread notes how late each of its turns comes. Every turn later than a few milliseconds is
// printed to standard error as "kavoro-stall <end> <lateness> <cpu wait>" (microseconds on the
// monotonic clock, then milliseconds), so that a benchmark can tell which of its phases the UI
// thread stalled in and for how long. The last figure is how much of the lateness, at most,
// the thread spent ready to run but waiting for a CPU (the scheduler's own account): on a
// machine shared with other work, time the application did not spend. Without the variable
// nothing runs.

#include <QObject>

namespace kavoro {

class StallProbe : public QObject {
public:
    // Starts a probe owned by the application when the variable is set; call it right after
    // the application object exists, so that the time before the event loop first turns counts.
    static void startIfAsked();

private:
    StallProbe();
    ~StallProbe() override;
    void timerEvent(QTimerEvent *event) override;

    qint64 lastUs_ = 0;
    // The thread's schedstat, read at each turn; -1 where there is none.
    int schedstat_ = -1;
    qint64 lastWaitNs_ = 0;
};

} // namespace kavoro
