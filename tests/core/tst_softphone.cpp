// The Softphone controller on a scripted engine: start-up order and engine settings,
// the other SIP events, and the activity log. (The registration's own rules, settings
// given and taken away by the service among them: tst_sip_registration.cpp.)

#include "fake_logind.h"
#include "keyring_home.h"
#include "private_bus.h"
#include "softphone_rig.h"

#include "core/missed_call_notifier.h"
#include "engine/sip_engine_interface.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

// Builds the whole controller on a rig whose engine, keychain, network path and clock are under
// the test's control, and checks what it asks of the engine, what it publishes and what it logs.
// Start-up happens inside build(), so stored settings, scripted engine results and environment
// variables must be in place before that call. Afterwards, events are fed in as JSON through
// raise(), and time passes only when a test advances the clock. The log is newest first, so tests
// either look at its front or reverse it.
Q_DECLARE_METATYPE(kavoro::SipSettings)
Q_DECLARE_METATYPE(kavoro::RegistrationState)

namespace {

// The engine's recorded calls by name and in order, so that a missing, additional or misplaced
// call fails the comparison.
QStringList operations(const testsupport::ScriptedSipEngine &engine)
{
    QStringList out;
    for (const auto &call : engine.calls()) out.append(call.operation);
    return out;
}

} // namespace

class TestSoftphone : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;
    // A private system bus lets a test play the login service without touching the machine's own
    // bus.
    testsupport::PrivateBus systemBus_{testsupport::PrivateBus::Kind::System};

private slots:
    void initTestCase()
    {
        QVERIFY(home_.prepare());
        // The system bus first: the process's first D-Bus use fixes both bus addresses.
        QVERIFY(systemBus_.start());
        QVERIFY(home_.keyring.start());
    }

    // Qt Test runs this after every test function and every data row, also after a failed one, so
    // the information file of one userAgent() row cannot reach the next test.
    void cleanup() { qunsetenv("KAVORO_INFO"); }

    // WHEN the controller is built with stored settings
    // THEN the engine is started, the sound device detached and the devices listed, in
    // this order, and only settings provisioned by the service register.
    void startUp_data()
    {
        QTest::addColumn<SipSettings>("stored");
        QTest::addColumn<QStringList>("expectedOperations");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<SipSettings>("expectedSettings");
        QTest::addColumn<SipSettings>("storedAfterwards");

        // The part of the start that every row shares. Rows that register append the account, so
        // it is added only after the engine and its sound devices have been dealt with.
        const QStringList started{"ksip_init", "ksip_audio_enable", "ksip_audio_list_devices"};
        const QString startedLine = "SIP-Kern gestartet (liblinphone 5.1.65)";

        SipSettings provisioned = provisionedSettings();
        QTest::newRow("provisioned over tls")
            << provisioned << started + QStringList{"ksip_account_add"}
            << QStringList{startedLine, "Registriere 4711@sip.example.org (TLS)"} << provisioned << provisioned;

        SipSettings withProxy = provisioned;
        withProxy.proxy = "proxy.example.org";
        withProxy.transport = SipTransport::Udp;
        QTest::newRow("provisioned with proxy over udp")
            << withProxy << started + QStringList{"ksip_account_add"}
            << QStringList{startedLine, "Registriere 4711@sip.example.org (UDP)"} << withProxy << withProxy;

        SipSettings manual = provisioned;
        manual.source = SipSettingsSource::Manual;
        // These settings are complete, so only their source keeps them from registering. They
        // vanish from the controller and from the store alike.
        QTest::newRow("complete manual settings are dropped and deleted")
            << manual << started << QStringList{startedLine} << SipSettings{} << SipSettings{};

        SipSettings incomplete = provisioned;
        incomplete.password.clear();
        // In contrast to manual settings, incomplete ones from the service are kept in both
        // places; they just do not lead to an account.
        QTest::newRow("incomplete provisioned settings do not register")
            << incomplete << started << QStringList{startedLine} << incomplete << incomplete;

        QTest::newRow("nothing stored") << SipSettings{} << started << QStringList{startedLine} << SipSettings{}
                                        << SipSettings{};
    }

    void startUp()
    {
        QFETCH(SipSettings, stored);
        QFETCH(QStringList, expectedOperations);
        QFETCH(QStringList, expectedLog);
        QFETCH(SipSettings, expectedSettings);
        QFETCH(SipSettings, storedAfterwards);

        SoftphoneRig rig;
        // Set before build(), because the device list is read during the start.
        rig.engine.devices = {SipAudioDevice{0, "Mikrofon", "pulse", 1, 0},
                              SipAudioDevice{1, "Lautsprecher", "pulse", 0, 2}};
        // The controller loads its settings while it is being built; stored any later, they would
        // play no part in this start.
        rig.storeSettings(stored);
        Softphone &phone = rig.build();

        QCOMPARE(operations(rig.engine), expectedOperations);
        // Warnings and errors are all the activity log keeps.
        QCOMPARE(rig.engine.callsOf("ksip_init").first().arguments.at(1).toInt(), 2);
        QCOMPARE(rig.engine.callsOf("ksip_audio_enable").first().arguments, QVariantList{false});
        QVERIFY(rig.engine.isRunning());
        QCOMPARE(phone.engineError(), std::nullopt);
        QCOMPARE(phone.audioDevices(), rig.engine.devices);
        QCOMPARE(phone.settings(), expectedSettings);
        // Opens the store anew, because the controller's own copy would not show whether dropped
        // settings were also deleted.
        QCOMPARE(SipSettingsStore(*rig.defaults(), rig.keychain).load(), storedAfterwards);

        QStringList log = texts(phone.log());
        // Turns the newest-first log into the order in which things happened, so the expected
        // lists read from the start line onwards.
        std::reverse(log.begin(), log.end());
        QCOMPARE(log, expectedLog);

        // The row's own expectation selects the branch: with an account, its configuration is
        // compared field by field; without one, neither the phone nor the engine may claim to have
        // any.
        if (expectedOperations.contains("ksip_account_add")) {
            const SipAccountConfig config = rig.engine.addedAccounts().first();
            QCOMPARE(config.domain, stored.domain);
            QCOMPARE(config.user, stored.user);
            QCOMPARE(config.password, stored.password);
            // An empty proxy text must reach the engine as "no proxy" and not as an empty string.
            // With "proxy.example.org" stored, the same text is expected.
            QCOMPARE(config.proxy, stored.proxy.isEmpty() ? std::nullopt : std::optional<QString>(stored.proxy));
            QCOMPARE(config.transport, stored.transport);
            QCOMPARE(config.regTimeoutSeconds, 600);
            QCOMPARE(config.contactUriParams, std::nullopt);
            // Adding the account only starts the registration. No report has been raised yet, so
            // registering is as far as it can get here.
            QCOMPARE(phone.registration(), RegistrationState::registering());
            QCOMPARE(rig.engine.account(), std::optional<int32_t>(0));
        } else {
            QCOMPARE(phone.registration(), RegistrationState::unregistered());
            QCOMPARE(rig.engine.account(), std::nullopt);
        }
    }

    void userAgent_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("expected");
        // A null byte array stands for "no information file": the variable stays unset and the
        // built-in version is used.
        QTest::newRow("built-in information") << QByteArray() << "kavoro-softphone/1.0.0 (Linux)";
        QTest::newRow("version of its own")
            << QByteArray(R"({"CFBundleShortVersionString":"2.4.1"})") << "kavoro-softphone/2.4.1 (Linux)";
        // A file that can be read but has no short version gives version 0. It falls back neither
        // to the built-in version nor to the other version key, whose 7 does not appear.
        QTest::newRow("version missing") << QByteArray(R"({"CFBundleVersion":"7"})") << "kavoro-softphone/0 (Linux)";
        QTest::newRow("version not a text")
            << QByteArray(R"({"CFBundleShortVersionString":3})") << "kavoro-softphone/0 (Linux)";
    }

    void userAgent()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, expected);
        // Declared before the rig, so the temporary file still exists for as long as the
        // controller does. It is deleted when this object goes out of scope.
        QTemporaryFile file;
        if (!info.isNull()) {
            QVERIFY(file.open());
            file.write(info);
            // The file stays open, so without the flush the text might still sit in the buffer
            // when the controller reads the file by name.
            file.flush();
            qputenv("KAVORO_INFO", file.fileName().toUtf8());
        }
        SoftphoneRig rig;
        rig.build();
        // Compares both start arguments at once: the user agent and the log level 2.
        QCOMPARE(rig.engine.callsOf("ksip_init").first().arguments, (QVariantList{expected, 2}));
    }

    // WHEN the bridge refuses to start THEN the error is published and logged, and
    // nothing else is asked of the engine.
    void engineStartFailure()
    {
        // Started before the controller is built, so that the login service is already on the bus
        // when the controller comes up.
        testsupport::FakeLogind logind;
        QVERIFY(logind.start());
        SoftphoneRig rig;
        rig.storeSettings(provisionedSettings());
        // Scripted as a lasting result and set before build(), since the engine is started in
        // there.
        rig.engine.setResult("ksip_init", -5);
        Softphone &phone = rig.build();

        // The text is made from the operation's name and its code, and the log line below carries
        // the same text behind its own prefix.
        QCOMPARE(phone.engineError(), std::optional<QString>("ksip_init fehlgeschlagen (-5)"));
        QCOMPARE(texts(phone.log()), QStringList{"SIP-Kern konnte nicht starten: ksip_init fehlgeschlagen (-5)"});
        QCOMPARE(operations(rig.engine), QStringList{"ksip_init"});
        QVERIFY(!rig.engine.isRunning());
        // After a failed start the devices are not even asked for, so the list stays empty.
        QVERIFY(phone.audioDevices().isEmpty());
        QCOMPARE(phone.registration(), RegistrationState::unregistered());

        // Later events leave the engine alone too: a wake, and a network change.
        logind.prepareForSleep(false);
        logind.prepareForSleep(true);
        // The sleep report comes after the wake report: once it is seen, the wake was handled.
        // Anywhere in the log: the device identity, read from the keychain on its own time, may
        // log after it.
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Computer geht in den Ruhezustand"), 5000);
        // Two usable Wi-Fi paths that differ in the gateway, so the second one is a real change of
        // network and not a repeat of the first.
        rig.path->update({true, NetworkPath::Wifi, {"192.168.1.1"}});
        rig.path->update({true, NetworkPath::Wifi, {"192.168.2.1"}});
        // Moves the rig's clock on, so that a reaction delayed by up to a second would have
        // reached the engine before the last comparison.
        rig.advance(std::chrono::seconds(1));
        QCOMPARE(operations(rig.engine), QStringList{"ksip_init"});
    }

    // An engine that already runs is not initialised a second time, yet the rest of the start
    // stays the same: sound detached, devices listed, account added.
    void engineAlreadyRunning()
    {
        SoftphoneRig rig;
        rig.engine.setRunning(true);
        rig.storeSettings(provisionedSettings());
        rig.build();
        QCOMPARE(operations(rig.engine),
                 (QStringList{"ksip_audio_enable", "ksip_audio_list_devices", "ksip_account_add"}));
    }

    void failedAccountAddition()
    {
        SoftphoneRig rig;
        rig.storeSettings(provisionedSettings());
        // A negative result makes the addition fail. The same number then serves as the status of
        // the failed registration, where a SIP status would otherwise stand.
        rig.engine.setResult("ksip_account_add", -3);
        Softphone &phone = rig.build();
        QCOMPARE(phone.registration(), RegistrationState::failed(-3, "ksip_account_add fehlgeschlagen (-3)"));
        QCOMPARE(texts(phone.log()).first(),
                 QString("Konto konnte nicht angelegt werden: ksip_account_add fehlgeschlagen (-3)"));
        QCOMPARE(rig.engine.account(), std::nullopt);
    }

    void otherEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("expected");

        // Just the state makes it into the log; the version in the event leaves no trace.
        QTest::newRow("engine state") << eventJson("engine_state", {{"state", "started"}, {"pj_version", "5.1.65"}})
                                      << QStringList{"Engine: started"};
        QTest::newRow("transfer request")
            << eventJson("transfer_request", {{"call_id", 3}, {"dst_uri", "sip:200@sip.example.org"}})
            << QStringList{"Gespraech 3 wird von der Gegenseite weitergeleitet an sip:200@sip.example.org"};
        QTest::newRow("dtmf") << eventJson("dtmf", {{"call_id", 3}, {"digit", "#"}})
                              << QStringList{"DTMF empfangen: #"};
        QTest::newRow("stack warning") << eventJson("log", {{"level", 1}, {"msg", "belle-sip: Verbindung zu"}})
                                       << QStringList{"belle-sip: Verbindung zu"};
        QTest::newRow("stack level 2") << eventJson("log", {{"level", 2}, {"msg", "zwei"}}) << QStringList{"zwei"};
        // Levels 1 and 2 are kept and 3 is dropped, which matches the level 2 handed to the engine
        // at the start.
        QTest::newRow("stack info dropped") << eventJson("log", {{"level", 3}, {"msg", "drei"}}) << QStringList{};
        QTest::newRow("error") << eventJson("error",
                                            {{"title", "ksip_call_make"}, {"reason", "Not Found"}, {"status", 404}})
                               << QStringList{"Fehler: ksip_call_make 404 Not Found"};
        const QJsonObject ipChange{{"op", 2}, {"acc_id", -1}, {"call_id", -1}};
        // Works on a copy of the common fields, so one row's status and completion flag do not
        // carry over into another row.
        auto ip = [&](int status, bool done) {
            QJsonObject o = ipChange;
            o.insert("status", status);
            o.insert("done", done);
            return eventJson("ip_change", o);
        };
        QTest::newRow("ip change failed") << ip(70001, true) << QStringList{"Netzwechsel mit Fehler 70001"};
        QTest::newRow("ip change done") << ip(0, true) << QStringList{"Netzwechsel abgeschlossen"};
        // The same error status as in the failing row, but not finished yet: a line is written
        // once the change is done, not for its progress.
        QTest::newRow("ip change progress") << ip(70001, false) << QStringList{};
        // No call 9 exists, but its media report is still logged. With all three flags set, the
        // line shows every part in its fixed order.
        QTest::newRow("media of unknown call")
            << eventJson("call_media_state",
                         {{"call_id", 9}, {"audio_active", true}, {"local_hold", true}, {"remote_hold", true}})
            << QStringList{"Medien Gespraech 9: Audio aktiv, gehalten, von Gegenseite gehalten"};
        // The two hold flags are missing from this event and count as not set, so the line ends
        // after the sound.
        QTest::newRow("media inactive") << eventJson("call_media_state", {{"call_id", 9}, {"audio_active", false}})
                                        << QStringList{"Medien Gespraech 9: Audio inaktiv"};
        QTest::newRow("unknown type") << eventJson("suspend_state", {{"suspended", true}}) << QStringList{};
    }

    void otherEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(QStringList, expected);
        SoftphoneRig rig;
        Softphone &phone = rig.build();
        // The start has already written lines of its own; only what is added after this point
        // belongs to the event.
        const qsizetype before = phone.log().size();
        const RegistrationState registration = phone.registration();
        rig.raise(event);
        // New lines stand at the front, so the growth in size gives their number: from 1 to 2
        // lines, the first one is taken. For an ignored event the growth is 0 and the list is
        // empty.
        QStringList added = texts(phone.log().mid(0, phone.log().size() - before));
        QCOMPARE(added, expected);
        // None of these events, not even the error with status 404, may touch the registration.
        QCOMPARE(phone.registration(), registration);
    }

    // WHEN a stack message floods the log for two minutes
    // THEN it is written once and then counted in one entry, renewed while it repeats and
    // settled when it stops on the controller's clock; the lines before it stay in the log.
    // (The log's own rules: tst_activity_log.cpp.)
    void repeatedLinesAreCounted()
    {
        SoftphoneRig rig;
        Softphone &phone = rig.build();
        phone.appendLog(QStringLiteral("Zelvano: angemeldet"));
        phone.appendLog(QStringLiteral("Rufe 0301234 an"));
        // Taken after the two ordinary lines, so the growth measured later comes from the flood
        // alone.
        const qsizetype start = phone.log().size();
        const QString flood =
            QStringLiteral("warning mediastreamer: Getting reference signal but no echo to synchronize on.");
        const QByteArray floodEvent = eventJson("log", {{"level", 1}, {"msg", flood}});

        // 50 lines a second for two minutes.
        for (int tick = 0; tick < 120 * 50; ++tick) {
            rig.raise(floodEvent);
            // 20 ms for each of 6000 rounds makes the 120 seconds. The clock has to move inside
            // the loop, because the count is renewed by time while the lines keep coming.
            rig.clock.advance(std::chrono::milliseconds(20));
        }
        QStringList log = texts(phone.log());
        // Index 0 is the count entry. Behind it come the flooding line, once, and then the two
        // earlier lines, which 6000 messages have not pushed out.
        QCOMPARE(log.mid(1, 3), (QStringList{flood, "Rufe 0301234 an", "Zelvano: angemeldet"}));
        // The count in progress: every repeat so far that an earlier renewal has shown.
        static const QRegularExpression counted("^(.*) \\(([0-9]+)-mal wiederholt\\)$");
        QRegularExpressionMatch m = counted.match(log.first());
        QVERIFY2(m.hasMatch(), qPrintable(log.first()));
        QCOMPARE(m.captured(1), flood);
        // 6000 messages are one line and 5999 repeats. The count shown may lag behind by what
        // arrives in one interval at 50 lines a second, so this is a lower bound and not an exact
        // number.
        QVERIFY(m.captured(2).toInt() >= 120 * 50 - 1 - 50 * ActivityLog::repeatInterval.count());

        // The repeats stop: the count is settled once more and stands.
        rig.clock.advance(ActivityLog::repeatInterval);
        QCOMPARE(texts(phone.log()).first(), flood + QStringLiteral(" (%1-mal wiederholt)").arg(120 * 50 - 1));
        // Two entries in all: the line itself and its count, which is renewed in place instead of
        // being added again.
        QCOMPARE(phone.log().size(), start + 2);
        rig.clock.advance(std::chrono::minutes(1));
        // Once settled, the count has no further renewals: another quiet minute adds no entry.
        QCOMPARE(phone.log().size(), start + 2);
    }

    // A call-back from a notification while the line cannot dial goes into the dial field.
    void callBackWithoutRegistration()
    {
        SoftphoneRig rig;
        Softphone &phone = rig.build();
        // Nothing is stored in this rig, so there is no registered account to dial with. The
        // response arrives as it would from a notification's call-back button, with the number
        // attached.
        rig.notifier->handleResponse(MissedCallNotifier::kMissedCallCategory, "callback", QStringLiteral("+4930123456"),
                                     std::nullopt, std::nullopt);
        QCOMPARE(phone.callbackNumber(), std::optional<QString>("+4930123456"));
        // The window is brought up once, because the number in the dial field is of no use to
        // someone who cannot see it.
        QCOMPARE(rig.windowShown, 1);
    }
};

// A core application is enough, since showing the window is merely counted by the rig.
QTEST_GUILESS_MAIN(TestSoftphone)
#include "tst_softphone.moc"
