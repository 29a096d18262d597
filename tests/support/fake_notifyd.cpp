/*
 * Records notification calls that arrive over D-Bus and answers them like a daemon. After start()
 * has succeeded, the public slots run for incoming calls and share shown_ as the list of open ids;
 * all but GetServerInformation emit called(), so that a test can wait for them. invokeAction and
 * closeByUser go the other way and send signals from the connection that owns the name, while the
 * impostor variant opens a second one.
 */
#include "fake_notifyd.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>

namespace testsupport {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnection = QStringLiteral("testsupport-fake-notifyd");
const QString kImpostor = QStringLiteral("testsupport-fake-notifyd-impostor");
} // namespace

FakeNotifyd::FakeNotifyd() : bus_(QString()) {}

FakeNotifyd::~FakeNotifyd()
{
    if (bus_.isConnected()) {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
    }
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(kConnection);
}

bool FakeNotifyd::start()
{
    bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
    if (!bus_.isConnected()) {
        qWarning() << "fake notifyd: no session bus" << bus_.lastError().message();
        return false;
    }
    if (!bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots)) return false;
    // Fails when another connection already owns the name.
    if (!bus_.registerService(kService)) {
        qWarning() << "fake notifyd: name taken" << bus_.lastError().message();
        return false;
    }
    return true;
}

QStringList FakeNotifyd::GetCapabilities()
{
    emit called();
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
            QStringLiteral("persistence")};
}

// Over D-Bus the return value comes first, and the reference parameters follow as further results.
QString FakeNotifyd::GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1.0");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifyd");
}

uint FakeNotifyd::Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                         const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
{
    if (!notifyError_.isEmpty()) {
        // The error reply takes the place of the normal one, so the 0 does not reach the caller.
        // The refused call is not recorded, and the error stays in force until setNotifyError gets
        // an empty text.
        sendErrorReply(notifyError_, QStringLiteral("Benachrichtigungen sind abgeschaltet"));
        emit called();
        return 0;
    }
    // An id is reused only while it is shown: the first Notify gets 1, replacing 1 returns 1, but
    // replacing 1 after it was closed returns 2.
    const uint id = replacesId && shown_.contains(replacesId) ? replacesId : ++next_;
    if (!shown_.contains(id)) shown_.append(id);
    // A replacement adds a second record with the same id, while shown_ keeps one entry.
    notifications_.append({id, appName, replacesId, icon, summary, body, actions, hints, timeout});
    emit called();
    return id;
}

void FakeNotifyd::CloseNotification(uint id)
{
    closeRequests_.append(id);
    // Reason 3 is a CloseNotification call in the notification specification; the u suffix gives
    // the argument the unsigned type of the signal.
    if (shown_.removeOne(id)) sendSignal(bus_, QStringLiteral("NotificationClosed"), {id, 3u});
    emit called();
}

void FakeNotifyd::sendSignal(const QDBusConnection &bus, const QString &name, const QVariantList &args)
{
    // kService doubles as the interface name, since both are the same text.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
    signal.setArguments(args);
    bus.send(signal);
}

void FakeNotifyd::invokeAction(uint id, const QString &actionKey)
{
    sendSignal(bus_, QStringLiteral("ActionInvoked"), {id, actionKey});
}

void FakeNotifyd::closeByUser(uint id)
{
    // Unlike CloseNotification, this sends the signal even for an id that is not shown; reason 2
    // is a dismissal by the user.
    shown_.removeOne(id);
    sendSignal(bus_, QStringLiteral("NotificationClosed"), {id, 2u});
}

void FakeNotifyd::invokeActionAsImpostor(uint id, const QString &actionKey)
{
    {
        // Path, interface and arguments equal those of invokeAction, so only the sender's bus name
        // tells the two apart.
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kImpostor);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal.setArguments({id, actionKey});
        impostor.send(signal);
        // A round trip to the bus daemon: the signal before it has left this process.
        impostor.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId"));
    }
    QDBusConnection::disconnectFromBus(kImpostor);
}

} // namespace testsupport
