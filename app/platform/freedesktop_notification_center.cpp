/*
 * Keeps a table of notifications under the caller's identifiers and matches it with the numeric
 * ids that the desktop service hands out asynchronously. Posting records an entry first and sends
 * the call; the answer fills in the server id, and a generation number tells whether that answer
 * still belongs to the current entry. The reverse table from server id to identifier leads
 * incoming signals back to the stored request. Both tables must change together, or clicks would
 * reach the wrong entry or none.
 */
#include "freedesktop_notification_center.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QTimer>

namespace kavoro {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Kavoro Softphone");
// In milliseconds. A service that does not answer within ten seconds ends the call with an error,
// so the completion takes the failure path.
constexpr int kCallTimeoutMs = 10000;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QString desktopEntry)
    : bus_(std::move(bus)), desktopEntry_(std::move(desktopEntry))
{
    // Without a bus the object stays usable: add() and requestAuthorization() report the error
    // through their completions, and setBadge() does nothing.
    if (!bus_.isConnected()) return;
    // Naming the service makes the bus deliver only the owner's signals; the handlers
    // check the sender once more, since the owner can change between routing and handling.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    // The trailing QDBusMessage parameter makes Qt hand over the raw message, the source of the
    // sender name that the handlers check.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    if (!bus_.isConnected()) return;
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

QString FreedesktopNotificationCenter::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped a second
    // time.
    for (const QChar c : text) {
        if (c == '&')
            out += QStringLiteral("&amp;");
        else if (c == '<')
            out += QStringLiteral("&lt;");
        else if (c == '>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QString FreedesktopNotificationCenter::noBusError() const
{
    const QString reason = bus_.lastError().message();
    return reason.isEmpty() ? QStringLiteral("keine Verbindung zum Sitzungsbus") : reason;
}

// Replaces the whole set; of two categories with the same identifier the later one wins.
// Notifications already sent keep their actions, since add() looks the category up at posting
// time.
void FreedesktopNotificationCenter::setCategories(const QList<NotificationCategory> &categories)
{
    categories_.clear();
    for (const auto &category : categories) categories_.insert(category.identifier, category);
}

void FreedesktopNotificationCenter::add(const NotificationRequest &request,
                                        std::function<void(const QString &error)> completion)
{
    if (!bus_.isConnected()) {
        // Deferred to the event loop, so the caller never sees its completion run inside add().
        // With this object as context, the call is dropped if the object goes first.
        QTimer::singleShot(0, this, [completion = std::move(completion), error = noBusError()] {
            if (completion) completion(error);
        });
        return;
    }

    // Zero asks the service for a new notification; a known id asks it to update that one in
    // place. The server id must be read here but stays in the entry, because the old notification
    // remains on screen until the answer comes.
    uint replaces = 0;
    auto existing = posted_.find(request.identifier);
    if (existing != posted_.end()) replaces = existing->second.serverId;
    const quint64 generation = nextGeneration_++;
    Posted &entry = posted_[request.identifier];
    entry.request = request;
    entry.generation = generation;

    QStringList actions;
    const auto category = categories_.constFind(request.categoryIdentifier);
    if (!request.categoryIdentifier.isEmpty() && category != categories_.constEnd()) {
        // The list is flat, with identifier and label alternating: a category with two actions
        // gives six strings, the first pair being the click on the notification itself.
        actions << NotificationCenter::defaultActionIdentifier() << QString();
        for (const auto &action : category->actions) actions << action.identifier << action.title;
    }
    QVariantMap hints;
    // The service expects this hint as a single byte, hence the explicit uchar; 2 is critical, 1
    // is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(request.timeSensitive ? 2 : 1));
    if (!request.threadIdentifier.isEmpty())
        hints.insert(QStringLiteral("category"), QStringLiteral("x-kavoro.") + request.threadIdentifier);
    if (!desktopEntry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    if (!request.playsSound) hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage message = call(QStringLiteral("Notify"));
    // Only the body is escaped, since the service reads the title as plain text. In the last
    // argument 0 means no expiry, and -1 leaves the duration to the service.
    message << kAppName << replaces << QString() << request.title << escapeMarkup(request.body) << actions << hints
            << int(request.timeSensitive ? 0 : -1);
    // The watcher is a child of this object, so destroying the center also drops the completions
    // still waiting.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier = request.identifier, generation,
             completion = std::move(completion)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    // A failed first post leaves nothing on screen, so its entry goes. A failed
                    // update keeps the entry, because its nonzero server id still names the older
                    // notification. The generation check protects an entry added again in the
                    // meantime.
                    auto it = posted_.find(identifier);
                    if (it != posted_.end() && it->second.generation == generation && it->second.serverId == 0)
                        posted_.erase(it);
                    if (completion) completion(reply.error().message());
                    return;
                }
                posted(identifier, generation, reply.value());
                if (completion) completion(QString());
            });
}

// Two quick adds of one identifier both send 0 as the id to replace. If the first is answered with
// 7, its generation is outdated and the entry has no server id yet, so 7 is closed; the second
// answer, 8, is then recorded. An outdated answer carrying the entry's current id closes nothing,
// since that notification is still in use.
void FreedesktopNotificationCenter::posted(const QString &identifier, quint64 generation, uint serverId)
{
    auto it = posted_.find(identifier);
    if (it == posted_.end() || it->second.generation != generation) {
        // Removed or replaced while the service was still answering.
        if (it == posted_.end() || it->second.serverId != serverId) close(serverId);
        return;
    }
    // The service may answer an update with a new id; the old notification and its reverse mapping
    // must then go, or both would stay.
    if (it->second.serverId != 0 && it->second.serverId != serverId) {
        identifierByServerId_.remove(it->second.serverId);
        close(it->second.serverId);
    }
    it->second.serverId = serverId;
    identifierByServerId_.insert(serverId, identifier);
}

void FreedesktopNotificationCenter::close(uint serverId)
{
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << serverId;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        // Closing one that the user already dismissed is fine; anything else is worth a note.
        if (finished->isError())
            qWarning().noquote() << "Mitteilung konnte nicht entfernt werden:" << finished->error().message();
    });
}

void FreedesktopNotificationCenter::remove(const QString &identifier)
{
    auto it = posted_.find(identifier);
    if (it == posted_.end()) return;
    // The mapping is dropped before the close request, so the closing signal that follows finds no
    // identifier and is ignored.
    if (it->second.serverId != 0) {
        identifierByServerId_.remove(it->second.serverId);
        close(it->second.serverId);
    }
    // Still being posted: the answer finds no entry and closes what was shown.
    posted_.erase(it);
}

void FreedesktopNotificationCenter::setBadge(int count)
{
    if (!bus_.isConnected() || desktopEntry_.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/de/kavoro/softphone/LauncherEntry"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // A negative count is sent as 0, and the badge is hidden for 0 as well.
    properties.insert(QStringLiteral("count"), qint64(qMax(0, count)));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << QStringLiteral("application://%1.desktop").arg(desktopEntry_) << properties;
    bus_.send(signal);
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool, const QString &)> completion)
{
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, this, [completion = std::move(completion), error = noBusError()] {
            if (completion) completion(false, error);
        });
        return;
    }
    // The desktop asks nobody's permission: notifications can be shown when the service answers.
    auto *watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [completion = std::move(completion)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                if (!completion) return;
                // Any answer counts as permission; the capabilities it lists are not examined.
                if (finished->isError())
                    completion(false, finished->error().message());
                else
                    completion(true, QString());
            });
}

bool FreedesktopNotificationCenter::fromServiceOwner(const QDBusMessage &message) const
{
    QDBusConnectionInterface *daemon = bus_.interface();
    if (!daemon) return false;
    // Asked anew for each signal with a blocking call to the bus, because a restarted service has
    // another unique name. Signals carry that unique name as sender, so the well-known name could
    // not be compared directly. With no owner, the signal is rejected.
    const QDBusReply<QString> owner = daemon->serviceOwner(kService);
    return owner.isValid() && !owner.value().isEmpty() && message.service() == owner.value();
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString &action, const QDBusMessage &message)
{
    if (!fromServiceOwner(message)) {
        qWarning().noquote() << "Mitteilungen: Aktion von fremdem Absender ignoriert:" << message.service();
        return;
    }
    // The signal goes to every client of the service; other applications' ids are not ours.
    const auto identifier = identifierByServerId_.constFind(id);
    if (identifier == identifierByServerId_.constEnd()) return;
    const auto it = posted_.find(*identifier);
    if (it == posted_.end()) return;
    // Copied because a receiver may call remove() during the signal, which would destroy the entry
    // while its fields are in use.
    const NotificationRequest request = it->second.request;
    emit responseReceived(request.categoryIdentifier, action, request.userInfo);
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint reason, const QDBusMessage &message)
{
    Q_UNUSED(reason);
    if (!fromServiceOwner(message)) return;
    // Taking the id out of the reverse table also makes a repeated close signal harmless: the
    // second lookup gives a null string.
    const QString identifier = identifierByServerId_.take(id);
    if (identifier.isNull()) return;
    auto it = posted_.find(identifier);
    // The entry goes only while it still refers to the closed id, so one that has moved on to
    // another notification survives.
    if (it != posted_.end() && it->second.serverId == id) posted_.erase(it);
}

std::unique_ptr<NotificationCenter> createFreedesktopNotificationCenter()
{
    return std::make_unique<FreedesktopNotificationCenter>();
}

} // namespace kavoro
