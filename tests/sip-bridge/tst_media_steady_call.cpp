// A call with a baresip phone that has been quiet for a while: the stack thread then
// wakes less often (the media threads carry the call), and everything that happens to
// the call after such a pause must still go out and come in: DTMF both ways, hold and
// resume from this side, hold from the phone, and the phone's hang-up.

#include "baresip.h"
#include "call_fixture.h"
#include "pulseaudio.h"

#include <QTemporaryDir>

using namespace callfixture;
using testsupport::Baresip;

namespace {

// Longer than the time the stack thread keeps its short period after anything
// happened, so that what follows meets the slow period of an established call.
constexpr int kQuietMs = 1500;

bool mediaState(int32_t id, bool localHold, bool remoteHold)
{
    return !waitEvent("call_media_state", [&](const QJsonObject &e) {
                return e.value("call_id").toInt() == id && e.value("local_hold").toBool() == localHold &&
                       e.value("remote_hold").toBool() == remoteHold;
            }).isEmpty();
}

} // namespace

class MediaSteadyCallTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::PulseAudio pulse_;
    Engine engine_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        // Media must flow for DTMF events: a sound server without a sound card.
        QVERIFY(pulse_.start(440));
    }

    void init()
    {
        KsipEvents::instance().clear();
        QVERIFY(engine_.start(false));
    }

    void cleanup() { ksip_shutdown(); }

    void quietCallStillFollowsEveryChange()
    {
        Baresip bob;
        Baresip::Options o;
        o.user = "bob";
        o.toneHz = 1000;
        QVERIFY(bob.start(o));
        const int32_t account = engine_.addAccount(QString("127.0.0.1:%1").arg(bob.sipPort()));
        QVERIFY(account >= 0);
        const int32_t id = ksip_call_make_no_headers(account, bob.directUri().toUtf8().constData());
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_ESTABLISHED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB").isEmpty());

        // Digits out and in.
        QTest::qWait(kQuietMs);
        QCOMPARE(ksip_call_send_dtmf(id, "3#"), 0);
        for (const char *digit : {"3", "#"})
            QCOMPARE(bob.waitEvent("CALL_DTMF_START").value("param").toString(), QString(digit));
        QTest::qWait(kQuietMs);
        QVERIFY(bob.command("sndcode", "8"));
        const QJsonObject digit =
            waitEvent("dtmf", [&](const QJsonObject &e) { return e.value("call_id").toInt() == id; });
        QCOMPARE(digit.value("digit").toString(), QString("8"));

        // Hold and resume from this side.
        QTest::qWait(kQuietMs);
        QCOMPARE(ksip_call_hold(id), 0);
        QVERIFY(mediaState(id, true, false));
        QTest::qWait(kQuietMs);
        QCOMPARE(ksip_call_unhold(id), 0);
        QVERIFY(mediaState(id, false, false));

        // Hold from the phone, then its hang-up.
        QTest::qWait(kQuietMs);
        QVERIFY(bob.command("hold"));
        QVERIFY(mediaState(id, false, true));
        QTest::qWait(kQuietMs);
        QVERIFY(bob.command("hangup"));
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QCOMPARE(statesOf(id).count("DISCONNECTED"), 1);
    }
};

QTEST_GUILESS_MAIN(MediaSteadyCallTest)
#include "tst_media_steady_call.moc"
