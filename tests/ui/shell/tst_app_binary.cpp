// The real application twice in one D-Bus session: the second start shows the first one's
// window and ends with 0; ending the first (SIGTERM, like "Beenden") shuts its SIP engine
// down exactly once.

#include "keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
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
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        QVERIFY2(first.count("SIP engine shut down: 0") == 1, first.output.constData());

        // The name is free again: the next start is the first again.
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
    }
};

QTEST_GUILESS_MAIN(AppBinaryTest)
#include "tst_app_binary.moc"
