// The real application twice in one D-Bus session: the second start shows the first one's
// window and ends with 0; ending the first (SIGTERM, like "Beenden") shuts its SIP engine
// down exactly once.

#include "account_fixture.h"
#include "keyring.h"
#include "sipp.h"

#include "platform/keychain.h"
#include "platform/libsecret_store.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

// The application's own diagnostic lines about the shell.
QProcessEnvironment appEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "kavoro.shell.info=true");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/share");
    env.insert("KAVORO_DATA_DIR", home + "/data");
    env.remove("KAVORO_INFO");
    return env;
}

struct App {
    App(const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
        process.start(QStringLiteral(KAVORO_APP_BINARY), {});
    }
    ~App()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    int count(const QByteArray &line) const { return int(output.count(line)); }

    QProcess process;
    QByteArray output;
};

// The UDP ports a process has bound on loopback or any address: its SIP transport.
QList<int> udpPorts(qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains("socket:[")) inodes.insert(target.section('[', 1).section(']', 0, 0));
    }
    QList<int> ports;
    QFile table(QStringLiteral("/proc/%1/net/udp").arg(pid));
    if (!table.open(QIODevice::ReadOnly)) return ports;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || !inodes.contains(QString::fromLatin1(f.at(9)))) continue;
        const QString local = QString::fromLatin1(f.at(1));
        const QString host = local.section(':', 0, 0);
        if (host != "0100007F" && host != "00000000") continue;
        ports << local.section(':', 1, 1).toInt(nullptr, 16);
    }
    return ports;
}

bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("de.kavoro.softphone"));
}

} // namespace

class AppBinaryTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    testsupport::Keyring keyring_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        // The keyring's private session bus becomes this process's and the applications'.
        QVERIFY(keyring_.start());
    }

    void secondStartShowsTheFirstAndQuitShutsDownOnce()
    {
        const QProcessEnvironment env = appEnvironment(home_.path());
        App first(env);
        QVERIFY2(first.process.waitForStarted(10000), qPrintable(first.process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 20000);

        App second(env);
        QVERIFY(second.process.waitForStarted(10000));
        QVERIFY(second.process.waitForFinished(20000));
        second.output += second.process.readAll();
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(second.count("already running") == 1, second.output.constData());
        QTRY_COMPARE_WITH_TIMEOUT(first.count("shown for another start"), 1, 20000);
        // The second start never started an engine of its own.
        QCOMPARE(second.count("SIP engine shut down"), 0);

        first.process.terminate();
        QVERIFY(first.process.waitForFinished(20000));
        first.output += first.process.readAll();
        QVERIFY2(first.process.exitStatus() == QProcess::NormalExit, first.output.constData());
        QCOMPARE(first.process.exitCode(), 0);
        QVERIFY2(first.count("SIP engine shut down: 0") == 1, first.output.constData());

        // The name is free again: the next start is the first again.
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
    }

    // WHEN the application is ended while a call rings THEN the caller gets a final answer:
    // the engine hung the call up on the way out.
    void quitHangsUpARingingCall()
    {
        kavoro::LibsecretStore secrets;
        kavoro::Keychain keychain(secrets);
        testsupport::AccountFixture fixture(keychain);
        // A registrar that never answers, at the address the caller below sends from: the
        // account's UDP socket is connected to its registrar and takes datagrams from there only.
        // It listens until the caller takes its port over: a refused datagram would make the
        // stack drop the socket the caller is about to call.
        QUdpSocket registrar;
        QVERIFY(registrar.bind(QHostAddress::LocalHost, 0));
        const int registrarPort = registrar.localPort();
        fixture.provisioning().extension("user-anna").sip =
            QJsonObject{{"username", "anna21"},
                        {"password", "sip-pass-anna"},
                        {"domain", QStringLiteral("127.0.0.1:%1").arg(registrarPort)},
                        {"transport", "udp"}};
        QVERIFY(fixture.signInAnna());

        QTemporaryDir dir;
        QFile info(dir.filePath("info.json"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(QJsonDocument(QJsonObject{{"ZelvanoSupabaseURL", fixture.service().baseUrl().toString()},
                                             {"ZelvanoSupabaseAnonKey", fixture.service().anonKey()}})
                       .toJson());
        info.close();
        QProcessEnvironment env = appEnvironment(dir.path());
        env.insert("KAVORO_INFO", info.fileName());
        env.insert("KAVORO_CA_FILE", fixture.service().ca().caFile());

        const QString provision = QStringLiteral("/functions/v1/softphone-provision");
        const int provisionedBefore = fixture.service().requestCount(provision);
        App app(env);
        QVERIFY(app.process.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.service().requestCount(provision) > provisionedBefore, 20000);
        QList<int> ports;
        QTRY_VERIFY_WITH_TIMEOUT(!(ports = udpPorts(app.process.processId())).isEmpty(), 20000);
        QCOMPARE(ports.size(), 1);

        QFile scenario(QStringLiteral(KAVORO_TEST_DATA_DIR "/sip-bridge/scenarios/uac_call.xml"));
        QVERIFY(scenario.open(QIODevice::ReadOnly));
        testsupport::SippPeer caller;
        registrar.close();
        QVERIFY(caller.startOnPort(
            registrarPort, QString::fromUtf8(scenario.readAll()),
            {"-m", "1", "-s", "anna21", "-set", "hdr", "X-Other: 1", "-set", "body", "a=ptime:20"},
            testsupport::SippPeer::Transport::Udp, QStringLiteral("127.0.0.1:%1").arg(ports.first())));
        // The account is added once provisioning is through; until then the INVITE may be
        // turned away, and sipp gives up. The ringing is the sign that the call is in.
        QVERIFY2(caller.waitForReceived(QRegularExpression("^SIP/2.0 180"), 1, 20000), app.output.constData());

        app.process.terminate();
        QVERIFY(app.process.waitForFinished(20000));
        app.output += app.process.readAll();
        QCOMPARE(app.process.exitCode(), 0);
        QCOMPARE(app.count("SIP engine shut down: 0"), 1);
        QCOMPARE(caller.waitFinished(20000), 0);
        QVERIFY(caller.waitForReceived(QRegularExpression("^SIP/2.0 (486|480|603|487)"), 1, 1000));
    }
};

QTEST_GUILESS_MAIN(AppBinaryTest)
#include "tst_app_binary.moc"
