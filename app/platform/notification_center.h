#pragma once

// The desktop's notification centre: posts and removes notifications, shows a count
// on the application's launcher icon and reports the user's answers.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kavoro {

struct NotificationAction {
    QString identifier;
    QString title;
};

// A kind of notification and the buttons its notifications carry.
struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
};

struct NotificationRequest {
    // Posting again with the same identifier replaces the earlier notification.
    QString identifier;
    // Empty: no category, no buttons, nothing happens on a click.
    QString categoryIdentifier;
    // Groups notifications of one kind.
    QString threadIdentifier;
    QString title;
    // Plain text; the centre takes care of any markup escaping.
    QString body;
    bool playsSound = true;
    // Stays on screen and ahead of others until removed (an incoming call).
    bool timeSensitive = false;
    // Handed back with the user's answer.
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    // The action of a plain click on a notification.
    static QString defaultActionIdentifier() { return QStringLiteral("default"); }

    // Sets the categories for notifications posted from now on, replacing earlier ones.
    virtual void setCategories(const QList<NotificationCategory> &categories) = 0;
    // Shows the notification at once. `completion` gets an empty text on success, else
    // the error's description; it runs later on this thread.
    virtual void add(const NotificationRequest &request, std::function<void(const QString &error)> completion) = 0;
    // Removes the notification, whether it is still being posted or already shown.
    virtual void remove(const QString &identifier) = 0;
    // Shows `count` on the launcher icon; 0 shows none.
    virtual void setBadge(int count) = 0;
    // Asks whether notifications can be shown. `completion` gets whether they can and,
    // when asking itself failed, the error's description.
    virtual void requestAuthorization(std::function<void(bool granted, const QString &error)> completion) = 0;

signals:
    // The user clicked a notification or one of its buttons.
    void responseReceived(const QString &categoryIdentifier, const QString &actionIdentifier,
                          const QVariantMap &userInfo);
};

// The freedesktop notification service on the session bus, with the Unity launcher
// entry for the badge.
std::unique_ptr<NotificationCenter> createFreedesktopNotificationCenter();

} // namespace kavoro
