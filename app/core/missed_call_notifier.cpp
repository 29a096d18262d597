/*
 * Builds notifications for calls and dial jobs, hands them to the notification center and routes
 * the user's answers back. What an answer needs later travels in userInfo: onResponse() unpacks it
 * into typed values, and handleResponse() picks the closure by category and action. Identifiers
 * made from a call or job ID let the remove methods find the notification again. The missed-call
 * count is held here and copied to the badge whenever it changes.
 */
#include "missed_call_notifier.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

namespace kavoro {

namespace {

// A caller without a separate name has the number as name, shown once: "von 123", against "von
// Anna (123)". Passing both values to one arg() call keeps a "%1" or "%2" inside a name from being
// replaced.
QString callerText(const QString &handle, const QString &name)
{
    return name == handle ? QStringLiteral("von ") + handle : QStringLiteral("von %1 (%2)").arg(name, handle);
}

// One spelling for the identifier and for userInfo, so that the text built on removal equals the
// text built on posting.
QString jobIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// Only the standard text form: QUuid::fromString also takes braces and trailing junk.
std::optional<QUuid> strictUuid(const QString &text)
{
    // Anchored, so the whole text must match. Static, so the pattern is built only once.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (!form.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

MissedCallNotifier::MissedCallNotifier() : MissedCallNotifier(createFreedesktopNotificationCenter()) {}

MissedCallNotifier::MissedCallNotifier(std::unique_ptr<NotificationCenter> center) : center_(std::move(center))
{
    connect(center_.get(), &NotificationCenter::responseReceived, this, &MissedCallNotifier::onResponse);
    // The action identifiers set here are the ones handleResponse() compares with, so change both
    // together. Dial jobs get no buttons, which leaves the plain click as their answer.
    center_->setCategories({
        {kIncomingCallCategory,
         {{QStringLiteral("answer"), QStringLiteral("Annehmen")},
          {QStringLiteral("decline"), QStringLiteral("Ablehnen")}}},
        {kMissedCallCategory, {{QStringLiteral("callback"), QStringLiteral("Zurueckrufen")}}},
        {kWaehlauftragCategory, {}},
    });
}

MissedCallNotifier::~MissedCallNotifier() = default;

void MissedCallNotifier::requestAuthorization()
{
    center_->requestAuthorization([](bool, const QString &error) {
        // Only the error text decides: a refusal that comes without one is not logged.
        if (!error.isEmpty())
            qWarning().noquote() << QStringLiteral("Mitteilungen: Berechtigung nicht erteilt: %1").arg(error);
    });
}

// failureText must contain "%1", which takes the error. The closure holds its own copy, so it does
// not depend on the caller's text still existing when the result arrives.
void MissedCallNotifier::post(const NotificationRequest &request, const QString &failureText)
{
    // Failures go to the system log only: a lost notification is not part of the call's story.
    center_->add(request, [failureText](const QString &error) {
        if (!error.isEmpty()) qWarning().noquote() << failureText.arg(error);
    });
}

void MissedCallNotifier::notifyIncoming(qint32 callId, const QString &handle, const QString &name, bool secondCall)
{
    NotificationRequest request;
    // Call 7 becomes "incoming-7", and removeIncoming() builds the same text, so the two formats
    // must stay equal.
    request.identifier = QStringLiteral("incoming-%1").arg(callId);
    request.categoryIdentifier = kIncomingCallCategory;
    request.threadIdentifier = QStringLiteral("incoming-calls");
    request.title = secondCall ? QStringLiteral("Anklopfen") : QStringLiteral("Eingehender Anruf");
    request.body = callerText(handle, name);
    // Silent, because Anruftoene plays the tones of incoming calls.
    request.playsSound = false;
    request.timeSensitive = true;
    request.userInfo = {{QStringLiteral("callId"), callId}, {QStringLiteral("handle"), handle}};
    post(request, QStringLiteral("Mitteilung eingehender Anruf konnte nicht gesendet werden: %1"));
}

void MissedCallNotifier::notifyMissed(const QString &handle, const QString &name)
{
    // Counted before posting, so the badge includes the call even if its notification cannot be
    // shown.
    ++missedCount_;
    NotificationRequest request;
    // A random identifier, as missed-call notifications are not taken back one by one.
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.categoryIdentifier = kMissedCallCategory;
    request.threadIdentifier = QStringLiteral("missed-calls");
    request.title = QStringLiteral("Verpasster Anruf");
    request.body = callerText(handle, name);
    request.userInfo = {{QStringLiteral("handle"), handle}};
    post(request, QStringLiteral("Mitteilung konnte nicht gesendet werden: %1"));
    updateBadge();
}

// Has neither category nor userInfo, since handleResponse() has no branch for failed calls.
void MissedCallNotifier::notifyCallFailed(const QString &title, const QString &remoteParty)
{
    NotificationRequest request;
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.threadIdentifier = QStringLiteral("outgoing-call-errors");
    request.title = title;
    request.body = remoteParty;
    post(request, QStringLiteral("Mitteilung zum fehlgeschlagenen Anruf konnte nicht gesendet werden: %1"));
}

void MissedCallNotifier::notifyWaehlauftrag(const Waehlauftrag &auftrag)
{
    // With the name Anna, the number 123 and the source CRM the body reads "Anna (123) - aus CRM".
    // Without a name, or with one equal to the number, it reads "123 - aus CRM".
    QString body;
    if (!auftrag.anzeigename)
        body = auftrag.zielNummer;
    else if (*auftrag.anzeigename != auftrag.zielNummer)
        body = QStringLiteral("%1 (%2)").arg(*auftrag.anzeigename, auftrag.zielNummer);
    else
        body = *auftrag.anzeigename;
    if (auftrag.quelle) body += QStringLiteral(" - aus ") + *auftrag.quelle;

    NotificationRequest request;
    request.identifier = QStringLiteral("waehlauftrag-") + jobIdText(auftrag.id);
    request.categoryIdentifier = kWaehlauftragCategory;
    request.threadIdentifier = QStringLiteral("waehlauftraege");
    request.title = QStringLiteral("Anruf starten");
    request.body = body;
    // Stored as text because onResponse() accepts the job ID only as a string in the standard
    // form.
    request.userInfo = {{QStringLiteral("auftragId"), jobIdText(auftrag.id)}};
    post(request, QStringLiteral("Mitteilung Waehlauftrag konnte nicht gesendet werden: %1"));
}

void MissedCallNotifier::removeIncoming(qint32 callId)
{
    center_->remove(QStringLiteral("incoming-%1").arg(callId));
}

void MissedCallNotifier::removeWaehlauftrag(const QUuid &auftragId)
{
    center_->remove(QStringLiteral("waehlauftrag-") + jobIdText(auftragId));
}

void MissedCallNotifier::resetMissed()
{
    missedCount_ = 0;
    updateBadge();
}

void MissedCallNotifier::updateBadge()
{
    center_->setBadge(missedCount_);
}

// A missing key gives an invalid QVariant, which matches none of the types tested here. The value
// then stays empty, and handleResponse() decides whether the answer can do without it.
void MissedCallNotifier::onResponse(const QString &category, const QString &action, const QVariantMap &userInfo)
{
    std::optional<QString> handle;
    const QVariant handleValue = userInfo.value(QStringLiteral("handle"));
    if (handleValue.typeId() == QMetaType::QString) handle = handleValue.toString();

    std::optional<qint32> callId;
    const QVariant callIdValue = userInfo.value(QStringLiteral("callId"));
    // Any of the four integer types is accepted, whichever the value arrives as. A number held as
    // text, such as "7", does not count as a call ID.
    switch (callIdValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: callId = static_cast<qint32>(callIdValue.toLongLong()); break;
    default: break;
    }

    std::optional<QUuid> auftragId;
    const QVariant auftragValue = userInfo.value(QStringLiteral("auftragId"));
    if (auftragValue.typeId() == QMetaType::QString) auftragId = strictUuid(auftragValue.toString());

    handleResponse(category, action, handle, callId, auftragId);
}

void MissedCallNotifier::handleResponse(const QString &category, const QString &action,
                                        const std::optional<QString> &handle, std::optional<qint32> callId,
                                        const std::optional<QUuid> &auftragId)
{
    const QString defaultAction = NotificationCenter::defaultActionIdentifier();
    if (category == kIncomingCallCategory) {
        // Without a call ID even the plain click is dropped, although onShow does not use the ID.
        if (!callId) return;
        if (action == QLatin1String("answer")) {
            if (onAnswer) onAnswer(*callId);
        } else if (action == QLatin1String("decline")) {
            if (onDecline) onDecline(*callId);
        } else if (action == defaultAction) {
            if (onShow) onShow();
        }
    } else if (category == kWaehlauftragCategory) {
        // The closures are optional, so each is tested before it is called, here together with the
        // job ID.
        if (action == defaultAction && auftragId && onWaehlauftrag) onWaehlauftrag(*auftragId);
    } else if (category == kMissedCallCategory) {
        // Both the button and the plain click call back. Anything else returns before the reset,
        // so the missed count stays as it was.
        if (!handle || (action != QLatin1String("callback") && action != defaultAction)) return;
        // Comes before the callback, so the count and the badge are cleared even when no closure
        // is installed.
        resetMissed();
        if (onCallback) onCallback(*handle);
    }
}

} // namespace kavoro
