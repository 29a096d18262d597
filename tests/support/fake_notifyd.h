#pragma once

// A test-owned org.freedesktop.Notifications service on the (private) session bus, on a
// connection of its own, so that it has its own bus name like a real notification
// daemon. It records every Notify and CloseNotification and sends ActionInvoked and
// NotificationClosed when the test says so. Calls reach it through the event loop:
// the code under test must call it asynchronously.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

class FakeNotifyd : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    FakeNotifyd();
    ~FakeNotifyd() override;

    // Connects to the session bus and takes the service name.
    bool start();
    QString uniqueName() const { return bus_.baseService(); }

    QList<Notification> notifications() const { return notifications_; }
    QList<uint> closeRequests() const { return closeRequests_; }
    // Every id that is still shown (posted and neither closed nor replaced).
    QList<uint> shown() const { return shown_; }

    // The next Notify calls answer with this D-Bus error (empty: succeed).
    void setNotifyError(const QString &errorName) { notifyError_ = errorName; }

    // Signals as the service owner sends them.
    void invokeAction(uint id, const QString &actionKey);
    void closeByUser(uint id);
    // The same ActionInvoked signal, sent by another client of the bus.
    static void invokeActionAsImpostor(uint id, const QString &actionKey);

public slots:
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion);
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);

Q_SIGNALS:
    // For the test only (not exported): a call was recorded.
    void called();

private:
    void sendSignal(const QDBusConnection &bus, const QString &name, const QVariantList &args);

    QDBusConnection bus_;
    QList<Notification> notifications_;
    QList<uint> closeRequests_;
    QList<uint> shown_;
    QString notifyError_;
    uint next_ = 0;
};

} // namespace testsupport
