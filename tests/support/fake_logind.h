#pragma once

// A test stand-in for systemd-logind: owns org.freedesktop.login1 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a PrivateBus of kind System) and sends PrepareForSleep
// when the test says so.

#include <QDBusConnection>
#include <QObject>

namespace testsupport {

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    FakeLogind();
    ~FakeLogind() override;

    bool start();
    void prepareForSleep(bool start);
    // The same signal from another client of the bus.
    static void prepareForSleepAsImpostor(bool start);

private:
    QDBusConnection bus_;
};

} // namespace testsupport
