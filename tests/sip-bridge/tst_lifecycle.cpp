// Engine start and stop, and what every operation says while nothing runs.

#include "ksip_events.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <sys/stat.h>

using testsupport::KsipEvents;

namespace {

// Builds the start record for the tests. Zero-initialising means any field not set here is 0 or
// null. Tests pass port 0 when the port does not matter, and may change a field afterwards, as
// logEventsCarryLevels does with log_level.
ksip_config config(int port)
{
    ksip_config c{};
    c.user_agent = "kavoro-softphone/1.0 (Linux)";
    c.log_level = 3;
    c.port = port;
    c.stun_server = nullptr;
    c.reserved = 0;
    c.ec_tail_ms = 200;
    return c;
}

// Infers use from failure: if the probe cannot bind, the port counts as taken. The probe closes on
// return, so asking does not keep the port occupied.
bool udpBound(int port)
{
    QUdpSocket probe;
    return !probe.bind(QHostAddress::AnyIPv4, port);
}

// TCP sockets of this process in state LISTEN, on any port and address.
int ownListeningTcpSockets()
{
    QSet<QString> inodes;
    // The links in this folder that stand for sockets point to no real path, and QDir leaves such
    // dangling links out unless QDir::System is set.
    for (const auto &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // Qt resolves the link against its folder, giving something like
        // /proc/self/fd/socket:[4711], so the part after the last slash is taken.
        const QString target = fd.symLinkTarget().section('/', -1);
        // "socket:[" is 8 characters long: "socket:[4711]" becomes "4711]" and then "4711", the
        // inode as the kernel tables print it.
        if (target.startsWith("socket:[")) inodes.insert(target.mid(8).chopped(1));
    }
    int count = 0;
    // IPv6 sockets, including those that also accept IPv4, are listed in the second table alone,
    // so both are read.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const auto &line : QString::fromLatin1(file.readAll()).split('\n').mid(1)) {
            const auto fields = line.simplified().split(' ');
            // Field 3 is the state (0A is LISTEN) and field 9 the inode. The size check drops the
            // empty piece after the last newline. The tables also list sockets of other processes,
            // hence the inode match.
            if (fields.size() > 9 && fields[3] == "0A" && inodes.contains(fields[9])) ++count;
        }
    }
    return count;
}

bool tcpBound(int port)
{
    QTcpServer probe;
    return !probe.listen(QHostAddress::AnyIPv4, port);
}

} // namespace

// The engine is one per process, so the tests share it through a strict cycle: init empties the
// event record, the test starts and stops the engine, and cleanup stops whatever is left. A test
// that leaves the engine running relies on that last step.
class LifecycleTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
    }

    void init() { KsipEvents::instance().clear(); }

    // Also runs after a failed check has left the test early; an engine still running would make
    // the next ksip_init return -2. The result is ignored because -1 is normal here when the test
    // has already stopped it.
    void cleanup() { ksip_shutdown(); }

    // WHEN the stack's data folder and its parents are missing THEN every folder made
    // for it is private to the user (0700) and a parent that existed keeps its mode.
    void dataFolderIsPrivate_data()
    {
        QTest::addColumn<QString>("variable");
        // clang-format off
        QTest::addColumn<QString>("value");   // below the test's root
        QTest::addColumn<QStringList>("made"); // the folders the start creates, below the root
        QTest::newRow("KSIP_DATA_DIR nested") << "KSIP_DATA_DIR" << "a/b/sip" << QStringList{"a", "a/b", "a/b/sip"};
        QTest::newRow("default below XDG_DATA_HOME")
            << "XDG_DATA_HOME" << "share" << QStringList{"share", "share/KavoroSoftphone", "share/KavoroSoftphone/sip"};
        // clang-format on
    }

    void dataFolderIsPrivate()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QStringList, made);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // QTemporaryDir creates its folder as 0700. Widening it to 0755 lets the last check notice
        // if the start tightened a parent it did not create.
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther));
        const QByteArray previous = qgetenv("KSIP_DATA_DIR");
        // Cleared before the row's variable is set: the XDG_DATA_HOME row needs it absent to reach
        // the default folder, while the first row sets this same variable again on the next line.
        qunsetenv("KSIP_DATA_DIR");
        qputenv(variable.toUtf8().constData(), (root.path() + "/" + value).toUtf8());
        // With mask 022 a plain mkdir with mode 0777 gives 0755, so a result of 0700 must come
        // from the engine and not from a strict mask inherited from the environment.
        const mode_t oldMask = ::umask(022);
        auto c = config(0);
        const int32_t result = ksip_init(&c, &KsipEvents::callback);
        ::umask(oldMask);
        // Unset first, then restore: in the first row both lines touch the same variable, and the
        // reverse order would lose the shared data folder for later tests.
        qunsetenv(variable.toUtf8().constData());
        qputenv("KSIP_DATA_DIR", previous);
        // Checked after the environment and mask are restored, because a failing QCOMPARE returns
        // from the function at once.
        QCOMPARE(result, 0);
        QCOMPARE(ksip_shutdown(), 0);

        for (const auto &folder : made) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(root.path() + "/" + folder).constData(), &info) == 0);
            // The mask keeps the permission bits and drops the file type that st_mode also holds.
            QVERIFY2((info.st_mode & 0777) == 0700,
                     qPrintable(folder + QString(": %1").arg(info.st_mode & 0777, 0, 8)));
        }
        struct stat rootInfo {};
        QVERIFY(::stat(QFile::encodeName(root.path()).constData(), &rootInfo) == 0);
        QCOMPARE(int(rootInfo.st_mode & 0777), 0755);
    }

    void versionWithoutEngine()
    {
        const QByteArray version(ksip_version());
        QVERIFY(!version.isEmpty());
        QVERIFY(version.at(0) >= '0' && version.at(0) <= '9');
        QCOMPARE(ksip_version(), ksip_version()); // static text, never released
    }

    void startReportsEngineState()
    {
        auto c = config(0);
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        const auto started = KsipEvents::instance().ofType("engine_state");
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().value("state").toString(), "started");
        QCOMPARE(started.first().value("pj_version").toString(), QString(ksip_version()));
        // The event arrives before ksip_init returns, and first of all non-log events.
        for (const auto &e : KsipEvents::instance().all())
            if (e.value("type") != "log") {
                QCOMPARE(e.value("type").toString(), "engine_state");
                break;
            }
    }

    void secondStartRefusedWithoutEvent()
    {
        auto c = config(0);
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        // Drops the engine_state event of the first start, so that the checks below see just what
        // the refused one sends.
        KsipEvents::instance().clear();
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), -2);
        QVERIFY(KsipEvents::instance().ofType("engine_state").isEmpty());
        QVERIFY(KsipEvents::instance().ofType("error").isEmpty());
    }

    void nullRecordStartsNothing()
    {
        QCOMPARE(ksip_init(nullptr, &KsipEvents::callback), -3);
        QVERIFY(KsipEvents::instance().raw().isEmpty());
        // -1 is the answer when nothing runs, which proves the refused start left no engine
        // behind.
        QCOMPARE(ksip_shutdown(), -1);
    }

    void nullCallbackRuns()
    {
        auto c = config(0);
        QCOMPARE(ksip_init(&c, nullptr), 0);
        QVERIFY(KsipEvents::instance().raw().isEmpty());
        QCOMPARE(ksip_shutdown(), 0);
    }

    // WHEN started on a port THEN UDP listens there, and nothing listens for TCP or TLS:
    // those requests come only over connections this side opened.
    void explicitPortBindsUdpOnly()
    {
        const int port = testsupport::freePort(true);
        QVERIFY(port > 0);
        auto c = config(port);
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        QVERIFY(udpBound(port));
        QVERIFY(!tcpBound(port));
        // SIP over TLS conventionally sits one port above the plain one, as 5061 beside 5060.
        QVERIFY(!tcpBound(port + 1));
        // The two probes cover known ports; this catches a listener on any other.
        QCOMPARE(ownListeningTcpSockets(), 0);
        QCOMPARE(ksip_shutdown(), 0);
        // Everything is released again.
        QTRY_VERIFY_WITH_TIMEOUT(!udpBound(port), 5000);

        auto any = config(0);
        QCOMPARE(ksip_init(&any, &KsipEvents::callback), 0);
        QCOMPARE(ownListeningTcpSockets(), 0);
        QCOMPARE(ksip_shutdown(), 0);
    }

    // WHEN the UDP port is held by another socket THEN start fails with an error event,
    // nothing of ours listens, and a later start on a free port succeeds.
    void portInUse()
    {
        const int port = testsupport::freePort(true);
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::AnyIPv4, port));

        auto c = config(port);
        const int result = ksip_init(&c, &KsipEvents::callback);
        // The exact code depends on where the start fails, so a range is accepted here; the error
        // event must then carry the same number.
        QVERIFY2(result > 0 || result == -5, qPrintable(QString::number(result)));
        const auto errors = KsipEvents::instance().ofType("error");
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value("status").toInt(), result);
        QVERIFY(errors.first().value("src").toString().contains(':'));
        QVERIFY(KsipEvents::instance().ofType("engine_state").isEmpty());
        // The failed start must not count as running, otherwise the later start would be refused
        // with -2.
        QCOMPARE(ksip_shutdown(), -1);
        udp.close();
        QVERIFY(!tcpBound(port));

        auto fresh = config(0);
        QCOMPARE(ksip_init(&fresh, &KsipEvents::callback), 0);
    }

    void shutdownTwice()
    {
        auto c = config(0);
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        QCOMPARE(ksip_shutdown(), 0);
        QCOMPARE(ksip_shutdown(), -1);
        // A new start works after a stop.
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        QCOMPARE(ksip_shutdown(), 0);
    }

    void operationsWithoutEngine()
    {
        auto c = config(0);
        // Starting and stopping first tests the state after a stop, where leftovers of the earlier
        // run could still answer.
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        QCOMPARE(ksip_shutdown(), 0);
        KsipEvents::instance().clear();

        // The account is filled in plausibly, so that -1 speaks for the missing engine and not for
        // a missing field.
        ksip_account_config acc{};
        acc.id_uri = "sip:100@example.org";
        acc.registrar_uri = "sip:example.org";
        QCOMPARE(ksip_account_add(&acc), -1);
        QCOMPARE(ksip_account_remove(0), -1);
        QCOMPARE(ksip_account_set_registration(0, 1), -1);
        QCOMPARE(ksip_set_suspended(1), -1);
        // The two queries answer 0 rather than -1, so callers can read them as plain yes or no
        // without an engine.
        QCOMPARE(ksip_is_suspended(), 0);
        QCOMPARE(ksip_handle_ip_change(), -1);
        QCOMPARE(ksip_call_make(0, "sip:200@example.org", nullptr), -1);
        QCOMPARE(ksip_call_make_no_headers(0, "sip:200@example.org"), -1);
        QCOMPARE(ksip_call_answer(0, 200), -1);
        QCOMPARE(ksip_call_hangup(0, 0), -1);
        QCOMPARE(ksip_call_hold(0), -1);
        QCOMPARE(ksip_call_unhold(0), -1);
        QCOMPARE(ksip_call_send_dtmf(0, "1"), -1);
        QCOMPARE(ksip_call_transfer(0, "sip:300@example.org"), -1);
        QCOMPARE(ksip_call_transfer_attended(0, 1), -1);
        QCOMPARE(ksip_call_set_mute(0, 1), -1);
        QCOMPARE(ksip_audio_set_devices(-1, -2), -1);
        QCOMPARE(ksip_audio_enable(1), -1);
        QCOMPARE(ksip_audio_is_enabled(), 0);
        // Without an engine this still returns an allocated empty JSON list, which the caller
        // hands back through ksip_free.
        char *devices = ksip_audio_list_devices();
        QVERIFY(devices);
        QCOMPARE(QByteArray(devices), QByteArray("[]"));
        ksip_free(devices);
        QVERIFY(KsipEvents::instance().raw().isEmpty());
    }

    void caPemAndFree()
    {
        // A lone header line is accepted, as is plain text further down: a result of 0 says the
        // text was taken, not that it holds a usable certificate.
        QCOMPARE(ksip_set_ca_pem("-----BEGIN CERTIFICATE-----\n"), 0);
        QCOMPARE(ksip_set_ca_pem(nullptr), 0);
        auto c = config(0);
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        // Stored for the next start; the running engine carries on.
        QCOMPARE(ksip_set_ca_pem("not a certificate"), 0);
        QCOMPARE(ksip_audio_is_enabled(), 1);
        QCOMPARE(ksip_set_ca_pem(nullptr), 0);
        ksip_free(nullptr);
    }

    void logEventsCarryLevels()
    {
        auto c = config(0);
        c.log_level = 5;
        QCOMPARE(ksip_init(&c, &KsipEvents::callback), 0);
        const auto logs = KsipEvents::instance().ofType("log");
        // Without this the loop below would pass on an empty list.
        QVERIFY(!logs.isEmpty());
        for (const auto &log : logs) {
            const int level = log.value("level").toInt();
            QVERIFY(level >= 1 && level <= 5);
            QVERIFY(!log.value("msg").toString().endsWith('\n'));
        }
        QCOMPARE(ksip_shutdown(), 0);
        // Nothing reaches the callback once the engine is gone.
        KsipEvents::instance().clear();
        // Gives a late callback time to arrive before the record is checked for being empty.
        QTest::qWait(50);
        QVERIFY(KsipEvents::instance().raw().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
