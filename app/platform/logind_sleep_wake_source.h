#pragma once

// Sleep and wake from systemd-logind: PrepareForSleep(true) before the system sleeps,
// PrepareForSleep(false) after it woke. Only the owner of org.freedesktop.login1 is
// believed.

#include "sleep_wake_source.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace kavoro {

class LogindSleepWakeSource : public SleepWakeSource {
    Q_OBJECT
public:
    explicit LogindSleepWakeSource(QDBusConnection bus = QDBusConnection::systemBus());
    ~LogindSleepWakeSource() override;

    // Whether sleep and wake can be reported at all.
    bool isListening() const { return listening_; }

private slots:
    void onPrepareForSleep(bool start, const QDBusMessage &message);

private:
    QDBusConnection bus_;
    bool listening_ = false;
};

} // namespace kavoro
