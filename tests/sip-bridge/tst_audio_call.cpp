// Real audio through a call: a private PulseAudio gives this side a 440 Hz microphone
// and a null sink whose monitor is recorded. baresip answers with a 1000 Hz tone and
// records what it receives. Each side must hear the other's tone; mute silences this
// side while the call stays up.

#include "baresip.h"
#include "call_fixture.h"
#include "pulseaudio.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace callfixture;
using testsupport::analyseTone;
using testsupport::Baresip;

namespace {

constexpr double kOurTone = 440;
constexpr double kPeerTone = 1000;
// Sound reaches the other side up to about two seconds late (the sound
// server's buffers): each phase lasts long enough that its tail is measured.
constexpr double kSettle = 2.5;
constexpr int kPhaseMs = 4500;

bool near(double measured, double wanted)
{
    return std::abs(measured - wanted) < wanted * 0.1;
}

} // namespace

class AudioCallTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    QTemporaryDir work_;
    testsupport::PulseAudio pulse_;
    Engine engine_;

    // The part of bob's recording of this side between two moments of the call.
    testsupport::ToneInfo heardByBob(const QString &dump, double from, double to)
    {
        const QString part = work_.filePath(QString("part-%1.wav").arg(from));
        testsupport::runProgram("sox", {dump, part, "trim", QString::number(from), QString::number(to - from)});
        return analyseTone(part);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid() && work_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        QVERIFY(pulse_.start(static_cast<int>(kOurTone)));
    }

    void init()
    {
        KsipEvents::instance().clear();
        QVERIFY(engine_.start(false));
    }

    void cleanup()
    {
        dumpEventsIfFailed();
        ksip_shutdown();
    }

    // WHEN this side calls bob THEN each hears the other's tone, and muting silences
    // this side while the call stays up.
    void toneBothWaysAndMute()
    {
        Baresip bob;
        Baresip::Options o;
        o.user = "bob";
        o.toneHz = static_cast<int>(kPeerTone);
        QVERIFY(bob.start(o));
        const int32_t account = engine_.addAccount(QString("127.0.0.1:%1").arg(bob.sipPort()));
        QVERIFY(account >= 0);
        QCOMPARE(ksip_audio_set_devices(-1, -2), 0);
        const int32_t id = ksip_call_make_no_headers(account, bob.directUri().toUtf8().constData());
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_ESTABLISHED").isEmpty());
        QElapsedTimer call;
        call.start();
        auto now = [&] { return call.elapsed() / 1000.0; };

        // This side plays what bob sends (the sound server's delay varies with load:
        // listen in slices until the tone is there).
        testsupport::ToneInfo heard;
        for (int slice = 0; slice < 5 && !(near(heard.frequencyHz, kPeerTone) && heard.rms > 0.01); ++slice) {
            const QString played = work_.filePath(QString("played-%1.wav").arg(slice));
            QVERIFY(pulse_.recordSink(played, 2.0));
            heard = analyseTone(played, 1.0);
        }
        QVERIFY2(near(heard.frequencyHz, kPeerTone) && heard.rms > 0.01,
                 qPrintable(QString("%1 Hz, rms %2").arg(heard.frequencyHz).arg(heard.rms)));
        const double unmutedEnd = now();

        QCOMPARE(ksip_call_set_mute(id, 1), 0);
        const double mutedStart = now() + kSettle;
        QTest::qWait(kPhaseMs);
        const double mutedEnd = now();
        QVERIFY(statesOf(id).count() == 4); // still CONFIRMED, nothing after it

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_CLOSED").isEmpty());

        // bob's recording of what arrived from this side.
        const QString dump = bob.newestDump("dec.wav");
        QVERIFY(!dump.isEmpty());
        const auto first = heardByBob(dump, 0.5, unmutedEnd);
        QVERIFY2(near(first.frequencyHz, kOurTone) && first.rms > 0.01,
                 qPrintable(QString("unmuted: %1 Hz, rms %2").arg(first.frequencyHz).arg(first.rms)));
        const auto muted = heardByBob(dump, mutedStart, mutedEnd);
        QVERIFY2(muted.rms < first.rms / 20,
                 qPrintable(QString("muted: rms %1 against %2").arg(muted.rms).arg(first.rms)));
    }

    // WHEN a call with sound devices is held and resumed THEN the stack opens no
    // hold-music file, and no stack line that means nothing to a user (missing cards,
    // files, echo-canceller timing) reaches the events the activity log is made of.
    void holdAndResumeQuietly_data()
    {
        QTest::addColumn<bool>("chooseDevices");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<QString>("playbackByName");
        QTest::newRow("devices as the stack found them") << false << false << QString();
        QTest::newRow("system default chosen") << true << false << QString();
        QTest::newRow("sound devices detached") << false << true << QString();
        QTest::newRow("playback \"default\" chosen by name") << false << false << "default";
    }

    void holdAndResumeQuietly()
    {
        QFETCH(bool, chooseDevices);
        QFETCH(bool, detached);
        QFETCH(QString, playbackByName);
        if (detached) QCOMPARE(ksip_audio_enable(0), 0);
        Baresip bob;
        Baresip::Options o;
        o.user = "bob";
        o.toneHz = static_cast<int>(kPeerTone);
        QVERIFY(bob.start(o));
        const int32_t account = engine_.addAccount(QString("127.0.0.1:%1").arg(bob.sipPort()));
        QVERIFY(account >= 0);
        if (chooseDevices) QCOMPARE(ksip_audio_set_devices(-1, -2), 0);
        if (!playbackByName.isEmpty()) {
            // Chosen from the list by name, the microphone left at the system default.
            char *text = ksip_audio_list_devices();
            const QJsonArray list = QJsonDocument::fromJson(QByteArray(text)).array();
            ksip_free(text);
            int playback = -100;
            for (const auto &value : list) {
                const QJsonObject device = value.toObject();
                if (device.value("name").toString() == playbackByName && device.value("output_count").toInt() > 0)
                    playback = device.value("id").toInt();
            }
            QCOMPARE(ksip_audio_set_devices(-1, playback), 0);
        }
        const int32_t id = ksip_call_make_no_headers(account, bob.directUri().toUtf8().constData());
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_ESTABLISHED").isEmpty());
        const auto mediaEvents = [&] { return callEvents("call_media_state", id).size(); };
        QTRY_VERIFY(mediaEvents() >= 1);
        QCOMPARE(ksip_call_hold(id), 0);
        QTRY_VERIFY(callEvents("call_media_state", id).last().value("local_hold").toBool());
        QTest::qWait(1000);
        QCOMPARE(ksip_call_unhold(id), 0);
        QTRY_VERIFY(!callEvents("call_media_state", id).last().value("local_hold").toBool());
        QTest::qWait(2000);
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());

        // The echo canceller runs for a pair of devices of one sound system only.
        bool echoCanceller = false;
        for (const auto &e : KsipEvents::instance().ofType("log"))
            echoCanceller = echoCanceller || e.value("msg").toString().contains("Initializing speex echo canceler");
        if (!detached) QCOMPARE(echoCanceller, playbackByName.isEmpty());
        for (const auto &e : KsipEvents::instance().ofType("log")) {
            const QString msg = e.value("msg").toString();
            QVERIFY2(!msg.contains(".mkv") && !msg.contains("mkvplayer"), qPrintable(msg.left(300)));
            if (e.value("level").toInt() > 2) continue;
            for (const char *noise : {"No card defined", "bctbx_file_open", "no echo to synchronize"})
                QVERIFY2(!msg.contains(noise), qPrintable(msg.left(300)));
        }
    }
};

QTEST_GUILESS_MAIN(AudioCallTest)
#include "tst_audio_call.moc"
