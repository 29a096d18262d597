#pragma once

// Notifications through the freedesktop notification service (org.freedesktop.Notifications)
// and the launcher badge through the Unity launcher entry signal, both on the session bus.
//
// Categories become the notification's action list (a click is the "default" action);
// the thread identifier becomes the "category" hint, a time-sensitive notification gets
// critical urgency and no expiry, a silent one the "suppress-sound" hint. Answers are
// taken only from the bus name that owns the service at that moment: any other client
// on the bus can send the same signals.

#include "notification_center.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>

#include <map>

namespace kavoro {

class FreedesktopNotificationCenter : public NotificationCenter {
    Q_OBJECT
public:
    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                           QString desktopEntry = QStringLiteral("kavoro-softphone"));
    ~FreedesktopNotificationCenter() override;

    void setCategories(const QList<NotificationCategory> &categories) override;
    void add(const NotificationRequest &request, std::function<void(const QString &error)> completion) override;
    void remove(const QString &identifier) override;
    void setBadge(int count) override;
    void requestAuthorization(std::function<void(bool granted, const QString &error)> completion) override;

    // Body text as the service shows it: the service reads markup, so remote texts such
    // as caller names must not be able to add any.
    static QString escapeMarkup(const QString &text);

private slots:
    void onActionInvoked(uint id, const QString &action, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Posted {
        NotificationRequest request;
        quint64 generation = 0;
        uint serverId = 0; // 0 while the service has not answered yet
    };

    bool fromServiceOwner(const QDBusMessage &message) const;
    void close(uint serverId);
    void posted(const QString &identifier, quint64 generation, uint serverId);
    QString noBusError() const;

    QDBusConnection bus_;
    QString desktopEntry_;
    QHash<QString, NotificationCategory> categories_;
    std::map<QString, Posted> posted_;
    QHash<uint, QString> identifierByServerId_;
    quint64 nextGeneration_ = 1;
};

} // namespace kavoro
