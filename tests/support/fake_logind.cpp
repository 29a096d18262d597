/*
 * Sends PrepareForSleep over D-Bus the way logind does. start() opens a connection of its own,
 * exports the object and takes the service name, and has to succeed before prepareForSleep can
 * reach a listener. The impostor variant needs no start() and sends from a second connection that
 * does not own the name.
 */
#include "fake_logind.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>

namespace testsupport {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kConnection = QStringLiteral("testsupport-fake-logind");
const QString kImpostor = QStringLiteral("testsupport-fake-logind-impostor");

void send(const QDBusConnection &bus, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("PrepareForSleep"));
    signal << start;
    bus.send(signal);
}
} // namespace

// An unconnected placeholder, so the destructor also works without start().
FakeLogind::FakeLogind() : bus_(QString()) {}

FakeLogind::~FakeLogind()
{
    if (bus_.isConnected()) {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
    }
    // Qt closes a named connection only when no QDBusConnection refers to it any more, so bus_
    // lets go first.
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(kConnection);
}

bool FakeLogind::start()
{
    bus_ = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kConnection);
    if (!bus_.isConnected()) {
        qWarning() << "fake logind: no system bus" << bus_.lastError().message();
        return false;
    }
    // The object goes first: whoever sees the name appear finds the path in place.
    return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && bus_.registerService(kService);
}

void FakeLogind::prepareForSleep(bool start)
{
    send(bus_, start);
}

void FakeLogind::prepareForSleepAsImpostor(bool start)
{
    {
        // The inner scope ends this handle before disconnectFromBus below.
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kImpostor);
        send(impostor, start);
        // A round trip to the bus daemon: the signal before it has left this process.
        impostor.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId"));
    }
    QDBusConnection::disconnectFromBus(kImpostor);
}

} // namespace testsupport
