// The notification adapter against a test-owned freedesktop notification service on a
// private session bus: what is posted, how answers are routed, that only the service's
// owner is believed, the missed-call badge, removal and the failure lines.

#include "core/missed_call_notifier.h"
#include "fake_notifyd.h"
#include "platform/freedesktop_notification_center.h"
#include "private_bus.h"

#include <QDBusConnection>
#include <QtTest>

using namespace kavoro;
using testsupport::FakeNotifyd;

namespace {

// Collects warnings of the code under test while it lives.
class WarningCatcher {
public:
    // The constructor also empties the shared list, so a test reads just the warnings raised since
    // its own catcher was created.
    WarningCatcher()
    {
        lines().clear();
        // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture
        // this; that is why the collected lines live in a static list. While the handler is
        // installed, messages of other types are swallowed as well.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg) lines().append(text);
        });
    }
    // Handlers form a chain by hand: each catcher restores what it found. Nested catchers
    // therefore have to be destroyed in reverse order of creation, which scoped locals ensure.
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }

private:
    QtMessageHandler previous_;
};

// Lower case and without braces, the form QUuid::toString(WithoutBraces) produces, so that the
// events written by record() can be compared with it as text.
const QString kJobId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

} // namespace

// Listens for the launcher entry updates as a dock would.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    // A named connection of its own gives the listener a separate unique name on the bus, so
    // updates reach it through the bus daemon as they would reach another process.
    LauncherListener() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "launcher-listener"))
    {
        // Empty service and path match any sender and any object path. The slot is found by its
        // signature, so the argument types of update() must keep matching the string and property
        // map of the signal.
        bus_.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                     SLOT(update(QString, QVariantMap)));
    }
    ~LauncherListener() override
    {
        // The named connection closes only when no QDBusConnection refers to it any more.
        // Overwriting the member drops that reference first, so the name can be used again by a
        // later listener.
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus("launcher-listener");
    }
    QList<std::pair<QString, QVariantMap>> updates;

public slots:
    void update(const QString &uri, const QVariantMap &properties) { updates.append({uri, properties}); }

private:
    QDBusConnection bus_;
};

// QtTest runs the private slots in order of declaration, with init() and cleanup() around each
// data row. Every row therefore gets a fresh fake service, while the private bus is started once
// and shared.
class TestMissedCallNotifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void postsNotifications_data();
    void postsNotifications();
    void dialJobBody_data();
    void dialJobBody();
    void routesAnswers_data();
    void routesAnswers();
    void ignoresActionsFromOtherSenders();
    void routesOnlyWellTypedUserInfo_data();
    void routesOnlyWellTypedUserInfo();
    void missedCountOnBadge();
    void removesTheRightNotification();
    void removesNotificationStillBeingPosted();
    void failuresGoToTheSystemLog_data();
    void failuresGoToTheSystemLog();
    void permission();

private:
    // Records what the notifier's closures were called with.
    void record(MissedCallNotifier &notifier);
    // Waits for one Notify more than before and returns its id.
    uint waitForNotify(qsizetype before);
    // Sends an action that surely reaches a closure, then waits for it: everything the
    // service sent before it has been handled by then.
    void settle(MissedCallNotifier &notifier);

    // Declared before fake_ so that it is destroyed after it: the service must not outlive the bus
    // it is connected to.
    testsupport::PrivateBus bus_;
    std::unique_ptr<FakeNotifyd> fake_;
    // Text log of the closure calls in order. Comparing the whole list catches missing, doubled
    // and unexpected calls alike.
    QStringList events_;
};

void TestMissedCallNotifier::initTestCase()
{
    // If the bus does not start, a failure here makes QtTest skip all test functions instead of
    // letting each run into its timeouts.
    QVERIFY(bus_.start());
}

void TestMissedCallNotifier::init()
{
    events_.clear();
    // A new service starts with no recorded notifications, which is what lets tests use
    // waitForNotify(0) for their first one.
    fake_ = std::make_unique<FakeNotifyd>();
    QVERIFY(fake_->start());
}

void TestMissedCallNotifier::cleanup()
{
    // Tests that have already dropped the service to simulate its absence are fine here, since
    // resetting an empty pointer does nothing.
    fake_.reset();
}

void TestMissedCallNotifier::record(MissedCallNotifier &notifier)
{
    notifier.onAnswer = [this](qint32 id) { events_ << QStringLiteral("answer:%1").arg(id); };
    notifier.onDecline = [this](qint32 id) { events_ << QStringLiteral("decline:%1").arg(id); };
    notifier.onShow = [this] { events_ << QStringLiteral("show"); };
    // The count is read at the moment of the call, through the captured reference. An event ending
    // in "count:0" thus shows that the reset came before the call-back and not after it.
    notifier.onCallback = [this, &notifier](const QString &handle) {
        events_ << QStringLiteral("callback:%1 count:%2").arg(handle).arg(notifier.missedCount());
    };
    notifier.onWaehlauftrag = [this](const QUuid &id) {
        events_ << QStringLiteral("job:%1").arg(id.toString(QUuid::WithoutBraces));
    };
}

uint TestMissedCallNotifier::waitForNotify(qsizetype before)
{
    // Returns 0 after five seconds without a new notification. The notification specification
    // hands out ids greater than zero, so callers can test the result with QVERIFY.
    if (!QTest::qWaitFor([&] { return fake_->notifications().size() > before; }, 5000)) return 0;
    // Takes the entry at the old size, not the last one, so the result is the first new
    // notification even if more have arrived. With before = 2 that is the third.
    return fake_->notifications().at(before).id;
}

void TestMissedCallNotifier::settle(MissedCallNotifier &notifier)
{
    // Must be read before posting; otherwise a quick delivery would already be counted and the
    // wait would look for one notification too many.
    const qsizetype before = fake_->notifications().size();
    // Call id 999 is used by no test as its own, so the sentinel's event cannot be confused with
    // an expected one. The notification itself stays recorded and raises the size of
    // notifications() by one.
    notifier.notifyIncoming(999, QStringLiteral("sentinel"), QStringLiteral("sentinel"), false);
    const uint id = waitForNotify(before);
    QVERIFY(id);
    fake_->invokeAction(id, QStringLiteral("decline"));
    // Needs record() to have been called on this notifier, since the event comes from its
    // onDecline closure. A failing QVERIFY leaves only this helper: the test is marked as failed
    // but the caller goes on.
    QVERIFY(QTest::qWaitFor([&] { return events_.contains(QStringLiteral("decline:999")); }, 5000));
    // Leaves just the events of the test itself, so callers can compare events_ with their
    // expectation directly.
    events_.removeAll(QStringLiteral("decline:999"));
}

void TestMissedCallNotifier::postsNotifications_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("category");
    // Levels of the notification specification: 1 is normal, 2 is critical.
    QTest::addColumn<int>("urgency");
    QTest::addColumn<bool>("silent");
    // 0 means the notification does not expire, which an incoming call needs; -1 leaves the time
    // to the notification service.
    QTest::addColumn<int>("timeout");

    // Flat list of key and label in turn. "default" is the click on the notification itself, so
    // its label is empty.
    const QStringList incomingActions{"default", "", "answer", "Annehmen", "decline", "Ablehnen"};
    // clang-format off
    QTest::newRow("incoming, caller name escaped")
        << "incoming" << "Eingehender Anruf" << "von Eve &lt;b&gt;&amp;&lt;/b&gt; Co (+4930123)" << incomingActions
        << "x-kavoro.incoming-calls" << 2 << true << 0;
    // When the name equals the number, the body shows the number once, without the "name (number)"
    // form of the row above. The last argument of notifyIncoming selects the summary for a second
    // call.
    QTest::newRow("second call") << "second" << "Anklopfen" << "von +4930123" << incomingActions
                                 << "x-kavoro.incoming-calls" << 2 << true << 0;
    QTest::newRow("missed, name is the number")
        << "missed" << "Verpasster Anruf" << "von +4930123" << QStringList{"default", "", "callback", "Zurueckrufen"}
        << "x-kavoro.missed-calls" << 1 << false << -1;
    // The reason is used unchanged as summary and the name, with & escaped, is the whole body. No
    // actions are offered, not even a default click.
    QTest::newRow("failed outgoing call") << "failed" << "Rufnummer ungültig" << "Eve &amp; Bob" << QStringList{}
                                          << "x-kavoro.outgoing-call-errors" << 1 << false << -1;
    // All parts of the body together: name, number in parentheses, then the source after " - aus
    // ". Only the default click is offered, without buttons.
    QTest::newRow("dial job") << "job" << "Anruf starten" << "Eve (0301234) - aus CRM" << QStringList{"default", ""}
                              << "x-kavoro.waehlauftraege" << 1 << false << -1;
    // clang-format on
}

void TestMissedCallNotifier::postsNotifications()
{
    QFETCH(QString, kind);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);
    QFETCH(QString, category);
    QFETCH(int, urgency);
    QFETCH(bool, silent);
    QFETCH(int, timeout);

    MissedCallNotifier notifier;
    if (kind == "incoming")
        notifier.notifyIncoming(7, "+4930123", "Eve <b>&</b> Co", false);
    else if (kind == "second")
        notifier.notifyIncoming(8, "+4930123", "+4930123", true);
    else if (kind == "missed")
        notifier.notifyMissed("+4930123", "+4930123");
    else if (kind == "failed")
        notifier.notifyCallFailed(QString::fromUtf8("Rufnummer ungültig"), "Eve & Bob");
    else
        notifier.notifyWaehlauftrag({QUuid(kJobId), "0301234", "Eve", std::nullopt, "CRM"});

    // Posting goes over the bus, so the fields can be read only after the service has recorded the
    // call.
    QVERIFY(waitForNotify(0));
    const FakeNotifyd::Notification n = fake_->notifications().first();
    QCOMPARE(n.appName, "Kavoro Softphone");
    // Zero asks the service for a new notification; a repost of the same call carries the earlier
    // id instead.
    QCOMPARE(n.replacesId, 0u);
    QCOMPARE(n.summary, summary);
    QCOMPARE(n.body, body);
    QCOMPARE(n.actions, actions);
    QCOMPARE(n.hints.value("category").toString(), category);
    // The specification wants urgency as a byte. The value check below would also pass for an int,
    // so the type is compared separately.
    QCOMPARE(n.hints.value("urgency").typeId(), int(QMetaType::UChar));
    QCOMPARE(n.hints.value("urgency").toInt(), urgency);
    // A hint that is not there reads as false, so rows with sound accept both a missing hint and
    // an explicit false.
    QCOMPARE(n.hints.value("suppress-sound").toBool(), silent);
    QCOMPARE(n.hints.value("desktop-entry").toString(), "kavoro-softphone");
    QCOMPARE(n.timeout, timeout);
}

void TestMissedCallNotifier::dialJobBody_data()
{
    // QVariant columns stand in for the optional fields: a null QVariant leaves the field unset.
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("source");
    QTest::addColumn<QString>("body");
    QTest::newRow("number only") << QVariant() << QVariant() << "0301234";
    // A name that only repeats the number must not give "0301234 (0301234)".
    QTest::newRow("name equals number") << QVariant("0301234") << QVariant() << "0301234";
    QTest::newRow("name and number") << QVariant("Eve") << QVariant() << "Eve (0301234)";
    // Text from the source is escaped like the name, since the body may be read as markup.
    QTest::newRow("number and source") << QVariant() << QVariant("Ticket <42>") << "0301234 - aus Ticket &lt;42&gt;";
}

void TestMissedCallNotifier::dialJobBody()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, source);
    QFETCH(QString, body);
    MissedCallNotifier notifier;
    Waehlauftrag job{QUuid(kJobId), "0301234", std::nullopt, std::nullopt, std::nullopt};
    if (!name.isNull()) job.anzeigename = name.toString();
    if (!source.isNull()) job.quelle = source.toString();
    notifier.notifyWaehlauftrag(job);
    QVERIFY(waitForNotify(0));
    QCOMPARE(fake_->notifications().first().body, body);
}

void TestMissedCallNotifier::routesAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    // clang-format off
    QTest::newRow("answer") << "incoming" << "answer" << QStringList{"answer:7"};
    QTest::newRow("decline") << "incoming" << "decline" << QStringList{"decline:7"};
    QTest::newRow("click on incoming shows the window") << "incoming" << "default" << QStringList{"show"};
    // An action that does not belong to the category is dropped; it does not fall back to showing
    // the window as the default click does.
    QTest::newRow("unknown action on incoming") << "incoming" << "callback" << QStringList{};
    QTest::newRow("call back") << "missed" << "callback" << QStringList{"callback:+4930123 count:0"};
    // A click on the notification itself does the same as its button, including the reset of the
    // count from 1 to 0 before the call-back.
    QTest::newRow("click on missed calls back") << "missed" << "default" << QStringList{"callback:+4930123 count:0"};
    QTest::newRow("answer on missed") << "missed" << "answer" << QStringList{};
    QTest::newRow("click on dial job") << "job" << "default" << QStringList{"job:" + kJobId};
    QTest::newRow("button on dial job") << "job" << "answer" << QStringList{};
    // These notifications are posted without actions, and even if the service reports a default
    // click, no closure runs.
    QTest::newRow("click on failed call") << "failed" << "default" << QStringList{};
    // This kind falls into the last branch of the test, which posts a failed-call notification,
    // and then the action is sent for a different id.
    QTest::newRow("another application's notification") << "foreign" << "default" << QStringList{};
    // clang-format on
}

void TestMissedCallNotifier::routesAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    MissedCallNotifier notifier;
    record(notifier);
    if (kind == "incoming")
        notifier.notifyIncoming(7, "+4930123", "Eve", false);
    else if (kind == "missed")
        notifier.notifyMissed("+4930123", "Eve");
    else if (kind == "job")
        notifier.notifyWaehlauftrag({QUuid(kJobId), "0301234", "Eve", std::nullopt, std::nullopt});
    else
        notifier.notifyCallFailed("Besetzt", "Eve");
    const uint id = waitForNotify(0);
    QVERIFY(id);

    // For "foreign" the id is moved by 1000, away from the one the service gave to the posted
    // notification: an id of 5 becomes 1005.
    fake_->invokeAction(kind == "foreign" ? id + 1000 : id, action);
    // Rows that expect nothing would pass at once without this wait, before a wrongly routed
    // action had a chance to arrive.
    settle(notifier);
    QCOMPARE(events_, expected);
}

void TestMissedCallNotifier::ignoresActionsFromOtherSenders()
{
    MissedCallNotifier notifier;
    record(notifier);
    notifier.notifyIncoming(7, "+4930123", "Eve", false);
    const uint id = waitForNotify(0);
    QVERIFY(id);

    // Any client of the bus can send this signal; only the service's owner may answer a call.
    FakeNotifyd::invokeActionAsImpostor(id, "answer");
    settle(notifier);
    QCOMPARE(events_, QStringList{});

    // The same id then works when the real service sends it. This shows that the empty list above
    // was due to the sender, and that the impostor's signal did not use up the notification.
    fake_->invokeAction(id, "answer");
    QTRY_COMPARE(events_, QStringList{"answer:7"});
}

void TestMissedCallNotifier::routesOnlyWellTypedUserInfo_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<QStringList>("expected");
    const QString incoming = MissedCallNotifier::kIncomingCallCategory;
    const QString missed = MissedCallNotifier::kMissedCallCategory;
    const QString job = MissedCallNotifier::kWaehlauftragCategory;
    QTest::newRow("incoming without callId") << incoming << "answer" << QVariantMap{{"handle", "1"}} << QStringList{};
    // QVariant would convert "7" to a number without complaint, so the type of the value has to be
    // checked before it is read.
    QTest::newRow("callId as text") << incoming << "answer" << QVariantMap{{"callId", "7"}} << QStringList{};
    // A wider integer type is accepted and arrives as the 32-bit id 9; only the kind of value
    // matters, not its exact width.
    QTest::newRow("callId as long") << incoming << "decline" << QVariantMap{{"callId", qlonglong(9)}}
                                    << QStringList{"decline:9"};
    QTest::newRow("missed without handle") << missed << "callback" << QVariantMap{{"callId", 1}} << QStringList{};
    // The reverse case: a number is not turned into the text "4930" to be dialled.
    QTest::newRow("handle as number") << missed << "callback" << QVariantMap{{"handle", 4930}} << QStringList{};
    QTest::newRow("job id not a UUID") << job << "default" << QVariantMap{{"auftragId", "kein-uuid"}} << QStringList{};
    // QUuid itself parses the form with braces, so refusing it takes a stricter check than a
    // non-null QUuid.
    QTest::newRow("job id with braces") << job << "default" << QVariantMap{{"auftragId", "{" + kJobId + "}"}}
                                        << QStringList{};
    // Hex digits in upper case name the same job. The event shows them in lower case because
    // record() formats the parsed QUuid.
    QTest::newRow("job id upper case") << job << "default" << QVariantMap{{"auftragId", kJobId.toUpper()}}
                                       << QStringList{"job:" + kJobId};
    // clang-format off
    QTest::newRow("unknown category") << "de.kavoro.softphone.other" << "default"
                                      << QVariantMap{{"callId", 1}, {"handle", "1"}} << QStringList{};
    // clang-format on
}

void TestMissedCallNotifier::routesOnlyWellTypedUserInfo()
{
    QFETCH(QString, category);
    QFETCH(QString, action);
    QFETCH(QVariantMap, userInfo);
    QFETCH(QStringList, expected);
    MissedCallNotifier notifier;
    record(notifier);
    // Emits the center's signal directly, without service or bus, which allows user info that the
    // notifier itself would not post. The comparison right after it relies on synchronous
    // delivery.
    emit notifier.center().responseReceived(category, action, userInfo);
    QCOMPARE(events_, expected);
}

void TestMissedCallNotifier::missedCountOnBadge()
{
    // Created before the notifier so that it is already subscribed when the first badge update is
    // sent.
    LauncherListener dock;
    MissedCallNotifier notifier;
    record(notifier);
    notifier.notifyMissed("+4930123", "Eve");
    notifier.notifyMissed("+4930999", "+4930999");
    // The count changes at once inside the notifier, while the badge updates travel over the bus
    // and have to be awaited.
    QCOMPARE(notifier.missedCount(), 2);
    // One update per missed call, so two calls give two updates, the last one carrying the count
    // 2.
    QTRY_COMPARE(dock.updates.size(), 2);
    QCOMPARE(dock.updates.last().first, "application://kavoro-softphone.desktop");
    QCOMPARE(dock.updates.last().second.value("count").toLongLong(), 2);
    QCOMPARE(dock.updates.last().second.value("count-visible").toBool(), true);

    // Answering a call resets the count; the badge goes away.
    notifier.resetMissed();
    QCOMPARE(notifier.missedCount(), 0);
    QTRY_COMPARE(dock.updates.size(), 3);
    QCOMPARE(dock.updates.last().second.value("count").toLongLong(), 0);
    QCOMPARE(dock.updates.last().second.value("count-visible").toBool(), false);
    // Missed-call notifications stay where they are.
    QVERIFY(fake_->closeRequests().isEmpty());

    // Calling back from a notification resets the count before the call-back.
    notifier.notifyMissed("+4930555", "Bob");
    // Two missed calls were posted above, so the third notification is the one at index 2.
    const uint id = waitForNotify(2);
    QVERIFY(id);
    QCOMPARE(notifier.missedCount(), 1);
    fake_->invokeAction(id, "callback");
    QTRY_COMPARE(events_, QStringList{"callback:+4930555 count:0"});
    QTRY_COMPARE(dock.updates.last().second.value("count-visible").toBool(), false);
}

void TestMissedCallNotifier::removesTheRightNotification()
{
    MissedCallNotifier notifier;
    notifier.notifyIncoming(1, "+491", "Eve", false);
    // Waiting after each post ties every id to its call; posting all three first would leave that
    // to the order of arrival.
    const uint first = waitForNotify(0);
    notifier.notifyIncoming(2, "+492", "Bob", true);
    const uint second = waitForNotify(1);
    notifier.notifyWaehlauftrag({QUuid(kJobId), "0301234", std::nullopt, std::nullopt, std::nullopt});
    const uint job = waitForNotify(2);
    QVERIFY(first && second && job);

    notifier.removeIncoming(1);
    // closeRequests() grows over the whole test, so each later comparison lists the earlier ids as
    // well.
    QTRY_COMPARE(fake_->closeRequests(), QList<uint>{first});
    QCOMPARE(fake_->shown(), (QList<uint>{second, job}));

    notifier.removeWaehlauftrag(QUuid(kJobId));
    QTRY_COMPARE(fake_->closeRequests(), (QList<uint>{first, job}));
    QCOMPARE(fake_->shown(), QList<uint>{second});

    // Posting the same call again replaces its notification instead of adding one.
    notifier.notifyIncoming(2, "+492", "Bob", false);
    // The repost is the fourth Notify even though it adds nothing on screen: notifications()
    // counts calls, shown() what is visible.
    QVERIFY(waitForNotify(3));
    QCOMPARE(fake_->notifications().last().replacesId, second);
    QCOMPARE(fake_->shown(), QList<uint>{second});

    // Once the user closed it, removing it sends nothing more.
    fake_->closeByUser(second);
    // A second notifier carries the sentinels because settle() needs recorded closures, and the
    // one under test has none here.
    MissedCallNotifier other;
    record(other);
    // Gives the service's closed signal time to arrive before the removal is tried.
    settle(other);
    // Taken as a baseline after the user's close; the second settle() then leaves time for an
    // unwanted close request to show up.
    const qsizetype closes = fake_->closeRequests().size();
    notifier.removeIncoming(2);
    settle(other);
    QCOMPARE(fake_->closeRequests().size(), closes);
}

void TestMissedCallNotifier::removesNotificationStillBeingPosted()
{
    MissedCallNotifier notifier;
    // No event loop runs between this and the removal, so the notifier cannot have learned the id
    // yet.
    notifier.notifyIncoming(3, "+493", "Eve", false);
    // Removed before the service has answered the Notify: it is closed once it has an id.
    notifier.removeIncoming(3);
    const uint id = waitForNotify(0);
    QVERIFY(id);
    // The exact list also shows that the close is requested once and for the id the service
    // assigned.
    QTRY_COMPARE(fake_->closeRequests(), QList<uint>{id});
    QVERIFY(fake_->shown().isEmpty());
}

void TestMissedCallNotifier::failuresGoToTheSystemLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("serviceRuns");
    QTest::addColumn<QString>("line");
    // Readable text expected for the "Disabled" error that the fake service returns.
    const QString refused = QStringLiteral("Benachrichtigungen sind abgeschaltet");
    QTest::newRow("incoming") << "incoming" << true
                              << "Mitteilung eingehender Anruf konnte nicht gesendet werden: " + refused;
    QTest::newRow("missed") << "missed" << true << "Mitteilung konnte nicht gesendet werden: " + refused;
    QTest::newRow("failed call") << "failed" << true
                                 << "Mitteilung zum fehlgeschlagenen Anruf konnte nicht gesendet werden: " + refused;
    QTest::newRow("dial job") << "job" << true << "Mitteilung Waehlauftrag konnte nicht gesendet werden: " + refused;
    // Only the beginning is fixed here, since the rest is the bus's own error text; the test
    // checks separately that something follows.
    QTest::newRow("no service") << "missed" << false << "Mitteilung konnte nicht gesendet werden: ";
}

void TestMissedCallNotifier::failuresGoToTheSystemLog()
{
    QFETCH(QString, kind);
    QFETCH(bool, serviceRuns);
    QFETCH(QString, line);
    if (serviceRuns)
        fake_->setNotifyError("org.freedesktop.Notifications.Error.Disabled");
    else
        fake_.reset();

    // Installed after the service is gone, so warnings from its teardown do not count, and before
    // the notifier, so that those from its construction do.
    WarningCatcher warnings;
    MissedCallNotifier notifier;
    if (kind == "incoming")
        notifier.notifyIncoming(7, "+4930123", "Eve", false);
    else if (kind == "missed")
        notifier.notifyMissed("+4930123", "Eve");
    else if (kind == "failed")
        notifier.notifyCallFailed("Besetzt", "Eve");
    else
        notifier.notifyWaehlauftrag({QUuid(kJobId), "0301234", std::nullopt, std::nullopt, std::nullopt});
    QTRY_COMPARE(warnings.lines().size(), 1);
    QVERIFY2(warnings.lines().first().startsWith(line), qPrintable(warnings.lines().first()));
    // Without a service the line must be longer than its prefix, that is, it must name a reason.
    // With a service the expected line already contains the reason.
    QVERIFY(warnings.lines().first().size() > line.size() || serviceRuns);
    // The count of missed calls does not depend on the notification being shown.
    if (kind == "missed") QCOMPARE(notifier.missedCount(), 1);
}

void TestMissedCallNotifier::permission()
{
    {
        WarningCatcher warnings;
        MissedCallNotifier notifier;
        notifier.requestAuthorization();
        std::optional<std::pair<bool, QString>> answer;
        // The notifier's own request reports nothing on success, so the center is asked directly.
        // The callback writes to a local by reference, hence the wait before the scope ends.
        notifier.center().requestAuthorization([&](bool granted, const QString &error) { answer = {granted, error}; });
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::make_pair(true, QString()));
        QCOMPARE(warnings.lines(), QStringList{});
    }
    // With the service gone, the same request has to fail and leave one line.
    fake_.reset();
    {
        WarningCatcher warnings;
        MissedCallNotifier notifier;
        notifier.requestAuthorization();
        QTRY_COMPARE(warnings.lines().size(), 1);
        // The prefix is 42 characters long including its last space, so a longer line means that a
        // reason follows.
        QVERIFY2(warnings.lines().first().startsWith("Mitteilungen: Berechtigung nicht erteilt: ") &&
                     warnings.lines().first().size() > 42,
                 qPrintable(warnings.lines().first()));
    }
}

// Runs with a QCoreApplication: D-Bus signals need an event loop, but no display is required.
QTEST_GUILESS_MAIN(TestMissedCallNotifier)
#include "tst_missed_call_notifier.moc"
