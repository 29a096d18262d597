// The sound-device list, device choice and detaching, against a private PulseAudio.

#include "ksip_events.h"
#include "pulseaudio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testsupport::KsipEvents;

namespace {

// The list arrives as a C string that the caller must hand back through ksip_free, so it is copied
// first. A null result becomes an empty array, which still differs from the "[]" a stopped engine
// answers.
QByteArray listText()
{
    char *text = ksip_audio_list_devices();
    QByteArray copy(text ? text : "");
    ksip_free(text);
    return copy;
}

// Text that is not a JSON array parses to an empty array, so a malformed list shows up as failed
// lookups.
QJsonArray listDevices()
{
    return QJsonDocument::fromJson(listText()).array();
}

// Gives the id of the first device with this name and at least one channel count above zero in the
// wanted direction. The fallback -100 differs from -1 and -2, which ksip_audio_set_devices takes
// as the defaults, so a failed lookup cannot pass for a default choice.
int deviceIndex(const QString &name, bool capture)
{
    for (const auto &value : listDevices()) {
        const auto device = value.toObject();
        const char *count = capture ? "input_count" : "output_count";
        if (device.value("name").toString() == name && device.value(count).toInt() > 0)
            return device.value("id").toInt();
    }
    return -100;
}

} // namespace

class AudioDevicesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::PulseAudio pulse_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        // Set before the first ksip_init of the process.
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        QVERIFY(pulse_.start(440));
        // A device name that needs escaping and carries non-ASCII letters.
        QCOMPARE(pulse_.pactl({"load-module", "module-null-sink", "sink_name=odd",
                               "sink_properties=device.description=\"Quote\\\"B\xc3\xbcro\""}),
                 0);
    }

    // The event store is one instance shared by the test functions; without clearing, an error
    // from an earlier one would upset the counts here.
    void init() { KsipEvents::instance().clear(); }
    // Runs even when a check fails and leaves the test function early, so the next function starts
    // with a stopped engine.
    void cleanup() { ksip_shutdown(); }

    void nothingWithoutEngine()
    {
        QCOMPARE(listText(), QByteArray("[]"));
        QCOMPARE(ksip_audio_set_devices(-1, -2), -1);
        QCOMPARE(ksip_audio_enable(1), -1);
        QCOMPARE(ksip_audio_enable(0), -1);
        QCOMPARE(ksip_audio_is_enabled(), 0);
    }

    void listsDevicesInWireFormat()
    {
        ksip_config c{};
        c.ec_tail_ms = 200;
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        const QByteArray text = listText();
        // Fields in fixed order, no white space, one object per device.
        const QRegularExpression object(R"(\{"id":(\d+),"name":"(?:[^"\\]|\\.)*","driver":"(?:[^"\\]|\\.)*",)"
                                        R"("input_count":\d+,"output_count":\d+\})");
        QString rest = QString::fromUtf8(text);
        QVERIFY2(rest.startsWith('[') && rest.endsWith(']'), text.constData());
        rest = rest.mid(1, rest.size() - 2);
        int expectedId = 0;
        // Splitting takes the braces at each cut away: {"id":0,...},{"id":1,...} gives {"id":0,...
        // and "id":1,...}, and the next lines put back what is missing. An empty list yields one
        // empty piece, which becomes {} and fails the match.
        for (const auto &part : rest.split("},{")) {
            QString piece = part;
            if (!piece.startsWith('{')) piece.prepend('{');
            if (!piece.endsWith('}')) piece.append('}');
            const auto match = object.match(piece);
            // The pattern is not anchored, so the length check is what rejects extra text around a
            // matching object.
            QVERIFY2(match.hasMatch() && match.capturedLength() == piece.size(), qPrintable(piece));
            // Ids must equal the position in the list: 0, 1, 2 and so on.
            QCOMPARE(match.captured(1).toInt(), expectedId++);
        }
        QVERIFY(expectedId >= 3);
        // The quote is escaped, the umlaut passes through as UTF-8.
        QVERIFY2(text.contains("\"name\":\"Quote\\\"B\xc3\xbcro\""), text.constData());
        // Looking the name up through the JSON parser shows that the escaped form decodes to the
        // original.
        QVERIFY(deviceIndex(QString::fromUtf8("Quote\"B\xc3\xbcro"), false) >= 0);
        QVERIFY(deviceIndex("Sine source at 440 Hz", true) >= 0);
        QVERIFY(deviceIndex("TestSink", false) >= 0);
        QVERIFY(KsipEvents::instance().ofType("error").isEmpty());
    }

    // WHEN the application detaches the sound device and attaches devices again
    // THEN the flag follows every successful change.
    void detachAndAttach()
    {
        ksip_config c{};
        c.ec_tail_ms = 200;
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        QCOMPARE(ksip_audio_is_enabled(), 1);
        QCOMPARE(ksip_audio_enable(0), 0);
        QCOMPARE(ksip_audio_is_enabled(), 0);
        // Choosing devices is enough to attach again after a detach; no ksip_audio_enable(1) is
        // needed.
        QCOMPARE(ksip_audio_set_devices(-1, -2), 0);
        QCOMPARE(ksip_audio_is_enabled(), 1);
        QCOMPARE(ksip_audio_enable(0), 0);
        QCOMPARE(ksip_audio_enable(1), 0);
        QCOMPARE(ksip_audio_is_enabled(), 1);
        QCOMPARE(ksip_audio_set_devices(deviceIndex("Sine source at 440 Hz", true), deviceIndex("TestSink", false)), 0);
        QVERIFY(KsipEvents::instance().ofType("error").isEmpty());
    }

    // Ids are known only once the engine runs, so the rows carry text that the test turns into ids
    // later.
    void refusedDeviceChoice_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<QString>("playback");
        // clang-format off
        QTest::newRow("capture out of range") << "99" << "default-playback";
        QTest::newRow("negative capture other than -1") << "-2" << "default-playback";
        QTest::newRow("playback-only device as capture") << "TestSink" << "default-playback";
        QTest::newRow("capture-only device as playback") << "default-capture" << "Sine source at 440 Hz";
        // clang-format on
    }

    // A refused choice reports an error and leaves the attachment as it was.
    void refusedDeviceChoice()
    {
        QFETCH(QString, capture);
        QFETCH(QString, playback);
        ksip_config c{};
        c.ec_tail_ms = 200;
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        // Words for the defaults come first, then plain numbers, then names: "99" gives 99,
        // "TestSink" its listed id. Unlike deviceIndex, the name search ignores direction, since
        // the wrong direction is the case under test.
        auto resolve = [](const QString &name) {
            if (name == "default-capture") return -1;
            if (name == "default-playback") return -2;
            bool number = false;
            const int value = name.toInt(&number);
            if (number) return value;
            // A device that exists, but only in the other direction.
            for (const auto &v : listDevices())
                if (v.toObject().value("name").toString() == name) return v.toObject().value("id").toInt();
            return -100;
        };
        // Detached first, because a successful choice would set the flag to 1; finding 0 at the
        // end shows that the refused one attached nothing.
        QCOMPARE(ksip_audio_enable(0), 0);
        KsipEvents::instance().clear();
        QVERIFY(ksip_audio_set_devices(resolve(capture), resolve(playback)) < 0);
        QCOMPARE(KsipEvents::instance().ofType("error").size(), 1);
        QCOMPARE(ksip_audio_is_enabled(), 0);
    }
};

QTEST_GUILESS_MAIN(AudioDevicesTest)
#include "tst_audio_devices.moc"
