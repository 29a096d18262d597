// What the buttons of a notification do, from the notification adapter through the
// Softphone to the engine, on a scripted engine: answer and decline of a ringing call,
// call-back of a missed call, each also for a call or a situation that is no longer there.

#include "call_rig.h"
#include "keyring_home.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

namespace {

const QString kAnna = QStringLiteral("\"Anna\" <sip:0301234@sip.example.org>");

} // namespace

class TestSoftphoneNotificationActions : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN the user answers or declines a ringing call from its notification
    // THEN the call is answered (200, window shown) or declined (486); an action for a call
    // that has gone meanwhile does nothing.
    void answerAndDecline_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint32>("callId");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<int>("windowsShown");

        QTest::newRow("answer") << "answer" << 7
                                << QStringList{"ksip_audio_list_devices", "ksip_audio_enable", "ksip_call_answer"}
                                << QVariantList{7, 200} << 1;
        QTest::newRow("decline") << "decline" << 7 << QStringList{"ksip_call_hangup"} << QVariantList{7, 486} << 0;
        QTest::newRow("answer a call that has gone") << "answer" << 8 << QStringList{} << QVariantList{} << 0;
        QTest::newRow("decline a call that has gone") << "decline" << 8 << QStringList{} << QVariantList{} << 0;
    }

    void answerAndDecline()
    {
        QFETCH(QString, action);
        QFETCH(qint32, callId);
        QFETCH(QStringList, operations);
        QFETCH(QVariantList, arguments);
        QFETCH(int, windowsShown);

        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(7, kAnna));
        QCOMPARE(rig.center->addedIds(), QStringList{"incoming-7"});
        rig.engine.clearCalls();
        const int shown = rig.windowShown;

        rig.notifier->handleResponse(MissedCallNotifier::kIncomingCallCategory, action, std::nullopt, callId,
                                     std::nullopt);

        QCOMPARE(rig.operations(), operations);
        if (!arguments.isEmpty()) QCOMPARE(rig.engine.calls().last().arguments, arguments);
        QCOMPARE(rig.windowShown - shown, windowsShown);
        QCOMPARE(phone.calls().size(), 1);
    }

    // WHEN the user calls back from a missed-call notification
    // THEN with a free, registered line the number is dialled at once; with a call in
    // progress it goes into the dial field instead. The window comes forward either way.
    void callBackFromNotification_data()
    {
        QTest::addColumn<bool>("callInProgress");
        QTest::newRow("free line") << false;
        QTest::newRow("call in progress") << true;
    }

    void callBackFromNotification()
    {
        QFETCH(bool, callInProgress);
        CallRig rig;
        Softphone &phone = rig.start();
        if (callInProgress) rig.connectedOutgoing("0301111");
        rig.engine.clearCalls();
        const int shown = rig.windowShown;

        rig.notifier->handleResponse(MissedCallNotifier::kMissedCallCategory, "callback", QStringLiteral("+4930123456"),
                                     std::nullopt, std::nullopt);

        QCOMPARE(rig.windowShown, shown + 1);
        if (callInProgress) {
            QCOMPARE(rig.engine.count("ksip_call_make"), 0);
            QCOMPARE(phone.callbackNumber(), std::optional<QString>("+4930123456"));
        } else {
            QCOMPARE(rig.engine.count("ksip_call_make"), 1);
            QCOMPARE(rig.engine.callsOf("ksip_call_make").first().arguments.value(1).toString(),
                     "sip:+4930123456@sip.example.org");
            QCOMPARE(phone.callbackNumber(), std::nullopt);
            QCOMPARE(phone.calls().size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneNotificationActions)
#include "tst_softphone_notification_actions.moc"
