#pragma once

// Tells when the computer is about to sleep and when it has woken up.

#include <QObject>

#include <memory>

namespace kavoro {

class SleepWakeSource : public QObject {
    Q_OBJECT
signals:
    void willSleep();
    void didWake();
};

// logind's PrepareForSleep on the system bus. Without a system bus (or without logind)
// it simply never reports anything.
std::unique_ptr<SleepWakeSource> createLogindSleepWakeSource();

} // namespace kavoro
