#include "ui/shell/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace kavoro {

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(QDBusConnection::sessionBus(), parent) {}

SingleInstance::SingleInstance(QDBusConnection connection, QObject *parent)
    : QObject(parent), connection_(std::move(connection))
{
}

SingleInstance::~SingleInstance()
{
    if (owner_) {
        connection_.unregisterObject(QLatin1String(objectPath));
        connection_.unregisterService(QLatin1String(serviceName));
    }
}

SingleInstance::Rolle SingleInstance::claim()
{
    if (!connection_.isConnected()) {
        fehler_ = QStringLiteral("keine D-Bus-Sitzung: ") + connection_.lastError().message();
        return Rolle::ohneBus;
    }
    // Two starts at the same moment: exactly one gets the name; the other asks it. An owner
    // that is just going away may neither keep the name nor answer, so try a few times.
    for (int versuch = 0; versuch < 3; ++versuch) {
        // The object first, so that a later start that sees the name can call it at once.
        if (!connection_.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
            fehler_ = QStringLiteral("Objekt konnte nicht angemeldet werden");
            return Rolle::ohneBus;
        }
        if (connection_.registerService(QLatin1String(serviceName))) {
            owner_ = true;
            return Rolle::erste;
        }
        connection_.unregisterObject(QLatin1String(objectPath));
        if (askOwnerToShow()) return Rolle::weitere;
    }
    return Rolle::ohneBus;
}

void SingleInstance::Show()
{
    emit showRequested();
}

bool SingleInstance::askOwnerToShow()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), QStringLiteral("Show"));
    const QDBusMessage reply = connection_.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    fehler_ = reply.errorMessage();
    return false;
}

} // namespace kavoro
