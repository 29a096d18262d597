/*
 * Turns logind's sleep signal on the system bus into willSleep and didWake. The constructor
 * subscribes once and keeps the outcome in listening_, which also decides whether the destructor
 * unsubscribes. Without a bus or a subscription the object still exists but emits nothing.
 */
#include "logind_sleep_wake_source.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDebug>

namespace kavoro {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
} // namespace

LogindSleepWakeSource::LogindSleepWakeSource(QDBusConnection bus) : bus_(std::move(bus))
{
    if (!bus_.isConnected()) {
        // One line of its own, the bus's reason in brackets: the reason is a sentence of
        // its own that would otherwise read as the start of the next message.
        qInfo().noquote().nospace() << "Kein Systembus (" << bus_.lastError().message().trimmed()
                                    << "): Ruhezustand und Aufwachen werden nicht gemeldet.";
        return;
    }
    // The signal itself carries only the bool; QtDBus fills a trailing QDBusMessage parameter with
    // the message, which the slot needs to learn the sender.
    listening_ = bus_.connect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool, QDBusMessage)));
    if (!listening_)
        qWarning().noquote() << "Ruhezustand und Aufwachen nicht abonnierbar:" << bus_.lastError().message();
}

LogindSleepWakeSource::~LogindSleepWakeSource()
{
    if (listening_)
        bus_.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool, QDBusMessage)));
}

void LogindSleepWakeSource::onPrepareForSleep(bool start, const QDBusMessage &message)
{
    QDBusConnectionInterface *daemon = bus_.interface();
    // Received signals carry the sender's unique name (like ":1.5"), so the well-known name is
    // resolved to its present owner first. Without a bus interface the owner is empty and the
    // signal is dropped.
    const QDBusReply<QString> owner = daemon ? daemon->serviceOwner(kService) : QDBusReply<QString>();
    if (!owner.isValid() || owner.value().isEmpty() || message.service() != owner.value()) return;
    if (start)
        emit willSleep();
    else
        emit didWake();
}

std::unique_ptr<SleepWakeSource> createLogindSleepWakeSource()
{
    return std::make_unique<LogindSleepWakeSource>();
}

} // namespace kavoro
