// The Softphone across network changes (a stand-in path in virtual time, through the
// real network monitor and its one-second settling), sleep and wake (a stand-in logind
// on a private system bus), and its choice of sound devices.

#include "fake_logind.h"
#include "keyring_home.h"
#include "private_bus.h"
#include "softphone_rig.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using namespace std::chrono_literals;

namespace {

// Builds an available path with exactly one gateway. Two paths of the same type still differ when
// their gateways do, which reconnectFailure() relies on.
NetworkPath path(int types, const QString &gateway)
{
    return {true, types, {gateway}};
}

NetworkPath offline()
{
    return {false, 0, {}};
}

// One path report in a scripted sequence. afterMs counts from the previous step, not from the
// start: {0, wifi}, {5000, ethernet}, {400, cellular} puts the last report at 5400 ms of virtual
// time.
struct Step {
    int afterMs;
    NetworkPath path;
};

} // namespace

// QtTest carries table columns as QVariant, so the column types have to be known to the meta-type
// system. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<kavoro::SipAudioDevice>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSoftphoneNetwork : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;
    testsupport::PrivateBus systemBus_{testsupport::PrivateBus::Kind::System};

    // A registered phone whose log and engine record start empty.
    static void registered(SoftphoneRig &rig)
    {
        // Settings go in before build(), so that the phone finds an account when it starts.
        rig.storeSettings(provisionedSettings());
        Softphone &phone = rig.build();
        rig.raise(regStateJson(0, true, 200, "OK", "sip:4711@sip.example.org"));
        QCOMPARE(phone.registration(), RegistrationState::registered());
        // Drops the calls made by the start and the registration, so that tests count engine calls
        // from zero. Log lines stay, which is why callers note the log size before they act.
        rig.engine.clearCalls();
    }

    // The log keeps its newest line first, so the lines added since `before` are at the front.
    // With 5 lines now and 3 before, the first 2 are taken and then reversed, giving them in the
    // order they were written.
    static QStringList newLines(const Softphone &phone, qsizetype before)
    {
        QStringList added = texts(phone.log().mid(0, phone.log().size() - before));
        std::reverse(added.begin(), added.end());
        return added;
    }

private slots:
    void initTestCase()
    {
        // prepare() and the keyring's start are separate calls here so that the system bus can
        // come up between them.
        QVERIFY(home_.prepare());
        // The system bus first: the process's first D-Bus use fixes both bus addresses.
        QVERIFY(systemBus_.start());
        QVERIFY(home_.keyring.start());
    }

    // WHEN the path changes THEN, once it has been quiet for a second, the change is
    // logged and the stack reconnects; a loss alone reconnects nothing.
    void networkChanges_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<int>("expectedReconnects");

        const NetworkPath wifi = path(NetworkPath::Wifi, "192.168.1.1");
        const NetworkPath ethernet = path(NetworkPath::WiredEthernet, "10.0.0.1");
        const NetworkPath cellular = path(NetworkPath::Cellular, "100.64.0.1");

        // The first wifi report has 5 seconds to settle and yields no line of its own. It only
        // sets the path that the next one is compared with.
        QTest::newRow("wifi to ethernet")
            << QList<Step>{{0, wifi}, {5000, ethernet}} << QStringList{"Netzwechsel wifi -> ethernet"} << 1;
        // The gaps of 400 and 999 ms are both too short to settle, so each report starts the wait
        // again. The line names the path reported just before the last one (cellular), not the
        // last settled one, and the reconnect happens although the phone ends on the wifi it
        // started from.
        QTest::newRow("changes within a second reconnect once")
            << QList<Step>{{0, wifi}, {5000, ethernet}, {400, cellular}, {999, wifi}}
            << QStringList{"Netzwechsel cellular -> wifi"} << 1;
        // A gap of exactly 1000 ms is already long enough: the ethernet change is handled before
        // wifi is reported again.
        QTest::newRow("changes a second apart reconnect each")
            << QList<Step>{{0, wifi}, {5000, ethernet}, {1000, wifi}}
            << QStringList{"Netzwechsel wifi -> ethernet", "Netzwechsel ethernet -> wifi"} << 2;
        QTest::newRow("lost") << QList<Step>{{0, wifi}, {5000, offline()}} << QStringList{"Netz verloren"} << 0;
        // The loss settles during the 3-second gap and is logged by itself. The single reconnect
        // belongs to the return.
        QTest::newRow("lost and back later") << QList<Step>{{0, wifi}, {5000, offline()}, {3000, wifi}}
                                             << QStringList{"Netz verloren", "Netz zurueck (wifi)"} << 1;
        // A loss of 300 ms never settles, so it leaves no line, but the return still reconnects
        // once, even to the same path as before.
        QTest::newRow("lost and back within a second")
            << QList<Step>{{0, wifi}, {5000, offline()}, {300, wifi}} << QStringList{"Netz zurueck (wifi)"} << 1;
        QTest::newRow("same path again") << QList<Step>{{0, wifi}, {5000, wifi}} << QStringList{} << 0;
    }

    void networkChanges()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, expectedLines);
        QFETCH(int, expectedReconnects);

        SoftphoneRig rig;
        registered(rig);
        const qsizetype before = rig.phone->log().size();
        for (const Step &step : steps) {
            // Time passes before the report is delivered, so a wait started by the previous step
            // can run out here and write its line before this step's path arrives.
            rig.advance(std::chrono::milliseconds(step.afterMs));
            rig.path->update(step.path);
        }
        // Nothing happens before the path has settled for a whole second.
        rig.advance(999ms);
        // Rows with two lines have already logged the first one while the steps ran, so only rows
        // with at most one line can demand silence at this point.
        if (expectedLines.size() < 2) {
            QCOMPARE(newLines(*rig.phone, before), QStringList{});
            QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0);
        }
        // Completes the second after the last report: 999 + 1 = 1000 ms.
        rig.advance(1ms);
        QCOMPARE(newLines(*rig.phone, before), expectedLines);
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), expectedReconnects);
        // When the stack's reconnect succeeds, the phone does not ask for a registration itself.
        // That is the fallback tested in reconnectFailure().
        QCOMPARE(rig.engine.count("ksip_account_set_registration"), 0);
        QCOMPARE(rig.phone->registration(), RegistrationState::registered());
    }

    void networkChangeIgnored_data()
    {
        QTest::addColumn<bool>("engineStarts");
        QTest::addColumn<bool>("settingsComplete");
        QTest::newRow("engine not running") << false << true;
        QTest::newRow("settings incomplete") << true << false;
    }

    // A change before the engine runs, or without complete settings, leaves no trace.
    void networkChangeIgnored()
    {
        QFETCH(bool, engineStarts);
        QFETCH(bool, settingsComplete);
        SoftphoneRig rig;
        SipSettings settings = provisionedSettings();
        if (!settingsComplete) settings.domain.clear();
        rig.storeSettings(settings);
        // Must be set before build(), which is where the engine is started.
        if (!engineStarts) rig.engine.setResult("ksip_init", -1);
        Softphone &phone = rig.build();
        // Taken after build(), so lines written during the start, such as those about a failed
        // engine, are not counted as traces of the network.
        const QStringList log = phone.log();

        // Each report is followed by more than a second, so a first path, a change and a loss all
        // settle and each gets its chance to be handled.
        rig.path->update(path(NetworkPath::Wifi, "192.168.1.1"));
        rig.advance(5s);
        rig.path->update(path(NetworkPath::WiredEthernet, "10.0.0.1"));
        rig.advance(2s);
        rig.path->update(offline());
        rig.advance(2s);
        QCOMPARE(phone.log(), log);
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0);
    }

    // WHEN the stack cannot rebuild its transports THEN the account registers anew.
    void reconnectFailure()
    {
        SoftphoneRig rig;
        registered(rig);
        rig.engine.setResult("ksip_handle_ip_change", -1);
        const qsizetype before = rig.phone->log().size();
        rig.path->update(path(NetworkPath::Wifi, "192.168.1.1"));
        // Arrives with no time in between, so only this second report settles. The type is the
        // same and only the gateway differs, which is enough for a change and gives the line "wifi
        // -> wifi".
        rig.path->update(path(NetworkPath::Wifi, "192.168.2.1"));
        rig.advance(1s);
        QCOMPARE(
            newLines(*rig.phone, before),
            (QStringList{"Netzwechsel wifi -> wifi", "Netzwechsel: Neuverbindung fehlgeschlagen "
                                                     "(ksip_handle_ip_change fehlgeschlagen (-1)), registriere neu"}));
        QCOMPARE(rig.engine.callsOf("ksip_account_set_registration").size(), 1);
        QCOMPARE(rig.engine.callsOf("ksip_account_set_registration").first().arguments, (QVariantList{0, true}));
    }

    // The sleep and wake reports travel over a real bus, so this test waits in real time with QTRY
    // instead of advancing the virtual clock.
    void sleepAndWake()
    {
        testsupport::FakeLogind logind;
        QVERIFY(logind.start());
        SoftphoneRig rig;
        registered(rig);
        Softphone &phone = *rig.phone;

        logind.prepareForSleep(true);
        // Not necessarily the newest line: the device identity, read from the keychain on its
        // own time, may log after it.
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Computer geht in den Ruhezustand"), 5000);
        // Going to sleep is only logged; registration and transports are left alone until the
        // wake.
        QCOMPARE(phone.registration(), RegistrationState::registered());
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0);

        logind.prepareForSleep(false);
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Computer aufgewacht: SIP verbindet neu"), 5000);
        // Shown as pending before the stack has said anything.
        QCOMPARE(phone.registration(), RegistrationState::registering());
        // Unlike a path change, a wake does not wait for the virtual second: the clock is never
        // advanced here.
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 1);

        rig.raise(regStateJson(0, true, 200, "OK", "sip:4711@sip.example.org"));
        QCOMPARE(phone.registration(), RegistrationState::registered());
    }

    void wakeWithoutAccount()
    {
        testsupport::FakeLogind logind;
        QVERIFY(logind.start());
        SoftphoneRig rig;
        // No settings were stored, so there is no account that a wake could reconnect.
        Softphone &phone = rig.build();
        logind.prepareForSleep(false);
        logind.prepareForSleep(true);
        // The sleep report comes after the wake report: once it is seen, the wake was handled.
        // Anywhere in the log: the device identity, read from the keychain on its own time, may
        // log after it.
        QTRY_VERIFY_WITH_TIMEOUT(texts(phone.log()).contains("Computer geht in den Ruhezustand"), 5000);
        // Proves something only after the wait above; checked earlier, the line could be missing
        // merely because the report had not arrived.
        QVERIFY(!texts(phone.log()).contains("Computer aufgewacht: SIP verbindet neu"));
        QCOMPARE(phone.registration(), RegistrationState::unregistered());
        QCOMPARE(rig.engine.count("ksip_handle_ip_change"), 0);
    }

    void audioDevices_data()
    {
        QTest::addColumn<QList<SipAudioDevice>>("devices");
        QTest::addColumn<std::optional<QString>>("capture");
        QTest::addColumn<std::optional<QString>>("playback");
        QTest::addColumn<int>("setDevicesResult");
        QTest::addColumn<QVariantList>("expectedSelection"); // empty: none
        QTest::addColumn<bool>("expectDefaultsAttached");

        // The last two numbers are the capture and playback channels. Three entries share the name
        // "USB Headset": 0 can only play, 1 can only record, and 3 can do both.
        const QList<SipAudioDevice> devices{
            {0, "USB Headset", "pulse", 0, 2}, {1, "USB Headset", "pulse", 1, 0}, {2, "Eingebaut", "pulse", 2, 2},
            {3, "USB Headset", "pulse", 1, 2}, {4, "Monitor", "pulse", 0, 0},
        };
        const std::optional<QString> none;
        // With no device chosen, the selection call is skipped and the defaults are attached
        // through ksip_audio_enable instead.
        QTest::newRow("both system defaults") << devices << none << none << 0 << QVariantList{} << true;
        // A direction without a choice is passed as -1 for capture or -2 for playback, so one
        // chosen device is enough to make the selection call.
        QTest::newRow("only playback chosen")
            << devices << none << std::optional<QString>("Eingebaut") << 0 << QVariantList{-1, 2} << false;
        // Each direction is looked up separately and takes the first entry of that name with
        // channels for it. Capture passes over 0 and takes 1, playback takes 0, and 3 is not
        // reached.
        QTest::newRow("first of one name with channels in each direction")
            << devices << std::optional<QString>("USB Headset") << std::optional<QString>("USB Headset") << 0
            << QVariantList{1, 0} << false;
        // The name exists but has 0 channels both ways, so it is treated like a device that is
        // gone and both directions fall back to -1 and -2.
        QTest::newRow("device without the needed channels")
            << devices << std::optional<QString>("Monitor") << std::optional<QString>("Monitor") << 0
            << QVariantList{-1, -2} << false;
        QTest::newRow("device gone") << devices << std::optional<QString>("Bluetooth") << none << 0
                                     << QVariantList{-1, -2} << false;
        // The devices are found and requested as 2 and 2. Only when the bridge refuses with -3 are
        // the defaults attached as well.
        QTest::newRow("bridge refuses the choice")
            << devices << std::optional<QString>("Eingebaut") << std::optional<QString>("Eingebaut") << -3
            << QVariantList{2, 2} << true;
    }

    void audioDevices()
    {
        QFETCH(QList<SipAudioDevice>, devices);
        QFETCH(std::optional<QString>, capture);
        QFETCH(std::optional<QString>, playback);
        QFETCH(int, setDevicesResult);
        QFETCH(QVariantList, expectedSelection);
        QFETCH(bool, expectDefaultsAttached);

        SoftphoneRig rig;
        Softphone &phone = rig.build();
        phone.setCaptureDeviceName(capture);
        phone.setPlaybackDeviceName(playback);
        // Without a call nothing is selected yet.
        rig.engine.clearCalls();
        // The list is supplied after the names were set, so the names have to be resolved to ids
        // in apply(), not at the moment of choosing.
        rig.engine.devices = devices;
        rig.engine.setResult("ksip_audio_set_devices", setDevicesResult);
        const QStringList log = phone.log();

        phone.audioDeviceSelection().apply();
        QCOMPARE(phone.audioDevices(), devices);
        const auto selections = rig.engine.callsOf("ksip_audio_set_devices");
        // An empty argument list stands for no selection call at all, matching the empty
        // expectation in the table.
        QCOMPARE(selections.isEmpty() ? QVariantList{} : selections.first().arguments, expectedSelection);
        const auto attached = rig.engine.callsOf("ksip_audio_enable");
        QCOMPARE(attached.size(), expectDefaultsAttached ? 1 : 0);
        if (expectDefaultsAttached) QCOMPARE(attached.first().arguments, QVariantList{true});
        if (setDevicesResult != 0) {
            QCOMPARE(texts(phone.log()).first(),
                     QString("Gewaehltes Audiogeraet nicht verfuegbar (ksip_audio_set_devices fehlgeschlagen (-3)), "
                             "Systemstandard"));
            // The choice stays, to be tried again with the next call.
            QCOMPARE(phone.captureDeviceName(), capture);
        } else {
            // A device that is missing or lacks channels falls back without a log line; only a
            // refusal by the bridge is reported.
            QCOMPARE(phone.log(), log);
        }
    }

    void audioDevicesWithoutEngine()
    {
        SoftphoneRig rig;
        rig.engine.setResult("ksip_init", -1);
        Softphone &phone = rig.build();
        phone.setCaptureDeviceName(QString("Eingebaut"));
        rig.engine.clearCalls();
        phone.audioDeviceSelection().apply();
        // Not even the device list is requested while the engine is not running.
        QCOMPARE(rig.engine.calls().size(), 0);
    }

    // The chosen names survive a restart; choosing the system default removes them.
    void audioDeviceNamesRemembered()
    {
        SoftphoneRig rig;
        rig.build();
        rig.phone->setCaptureDeviceName(QString("USB Headset"));
        rig.phone->setPlaybackDeviceName(QString("Eingebaut"));
        QCOMPARE(rig.defaults()->value("audio.capture").toString(), QString("USB Headset"));
        QCOMPARE(rig.defaults()->value("audio.playback").toString(), QString("Eingebaut"));

        // The old phone is destroyed before the next one is built. The rig's stored defaults
        // outlive it, and they are what carries the names over.
        rig.phone.reset();
        // The scripted engine belongs to the rig and outlives the phone too, so it is marked as
        // stopped, as it would be at a new launch.
        rig.engine.setRunning(false);
        Softphone &again = rig.build();
        QCOMPARE(again.captureDeviceName(), std::optional<QString>("USB Headset"));
        QCOMPARE(again.playbackDeviceName(), std::optional<QString>("Eingebaut"));

        // Removes the key rather than storing an empty name, and touches only its own direction.
        again.setCaptureDeviceName(std::nullopt);
        QVERIFY(!rig.defaults()->contains("audio.capture"));
        QVERIFY(rig.defaults()->contains("audio.playback"));
        again.audioDeviceSelection().save({std::nullopt, std::nullopt});
        QVERIFY(!rig.defaults()->contains("audio.capture"));
        QVERIFY(!rig.defaults()->contains("audio.playback"));
        // A missing key is read back as no choice, which means the system default.
        QCOMPARE(again.audioDeviceSelection().load().capture, std::nullopt);
        QCOMPARE(again.audioDeviceSelection().load().playback, std::nullopt);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include that follows is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSoftphoneNetwork)
#include "tst_softphone_network.moc"
