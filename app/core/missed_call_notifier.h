#pragma once

// The application's link to the desktop's notifications: incoming, missed and failed
// calls and dial jobs, the missed-call count on the launcher icon, and the user's
// answers turned into calls of the closures the controller installs.

#include "features/waehlauftrag.h"
#include "platform/notification_center.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kavoro {

class MissedCallNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kIncomingCallCategory = QStringLiteral("de.kavoro.softphone.incomingCall");
    static inline const QString kMissedCallCategory = QStringLiteral("de.kavoro.softphone.missedCall");
    static inline const QString kWaehlauftragCategory = QStringLiteral("de.kavoro.softphone.waehlauftrag");

    // Uses the desktop's notification service.
    MissedCallNotifier();
    explicit MissedCallNotifier(std::unique_ptr<NotificationCenter> center);
    ~MissedCallNotifier() override;

    std::function<void(const QString &handle)> onCallback;
    std::function<void(const QUuid &auftragId)> onWaehlauftrag;
    std::function<void(qint32 callId)> onAnswer;
    std::function<void(qint32 callId)> onDecline;
    std::function<void()> onShow;

    NotificationCenter &center() { return *center_; }
    int missedCount() const { return missedCount_; }

    // Asks once whether notifications can be shown; only a failure to ask is logged.
    void requestAuthorization();

    void notifyIncoming(qint32 callId, const QString &handle, const QString &name, bool secondCall);
    void notifyMissed(const QString &handle, const QString &name);
    void notifyCallFailed(const QString &title, const QString &remoteParty);
    void notifyWaehlauftrag(const Waehlauftrag &auftrag);

    void removeIncoming(qint32 callId);
    void removeWaehlauftrag(const QUuid &auftragId);
    // Clears the count and the badge; shown missed-call notifications stay.
    void resetMissed();

    // Routes the user's answer to a notification. The default action is a plain click.
    void handleResponse(const QString &category, const QString &action, const std::optional<QString> &handle,
                        std::optional<qint32> callId, const std::optional<QUuid> &auftragId);

private:
    void onResponse(const QString &category, const QString &action, const QVariantMap &userInfo);
    void post(const NotificationRequest &request, const QString &failureText);
    void updateBadge();

    std::unique_ptr<NotificationCenter> center_;
    int missedCount_ = 0;
};

} // namespace kavoro
