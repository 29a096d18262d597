#pragma once

// Shared pieces of the call tests: a sipp peer running one scenario, the engine with
// one account that calls peers directly (no registrar), and waits on call events.

#include "ksip_events.h"
#include "process_peer.h"
#include "sipp.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <QThread>

namespace callfixture {

using testsupport::KsipEvents;

inline QString scenario(const QString &name)
{
    return QString(KAVORO_TEST_DATA_DIR) + "/sip-bridge/scenarios/" + name;
}

// One sipp process running one scenario once; every message it sent or received
// goes to a log file in its folder.
class Sipp : public testsupport::ProcessPeer {
public:
    // With KSIP_TEST_DUMP set, a failed test shows what sipp said and the end of its trace.
    ~Sipp() override
    {
        if (!QTest::currentTestFailed() || !qEnvironmentVariableIsSet("KSIP_TEST_DUMP")) return;
        stop();
        qDebug().noquote() << "sipp output:" << output().right(2000) << "\nsipp trace (end):" << messages().right(6000);
    }

    int port() const { return port_; }
    QString uri(const QString &user) const { return QString("sip:%1@127.0.0.1:%2").arg(user).arg(port_); }
    QString hostPort() const { return QString("127.0.0.1:%1").arg(port_); }

    bool startUas(const QString &scenarioFile, const QStringList &extra = {}) { return run(scenarioFile, extra, {}); }
    // A scenario with "@KEY@" marks replaced first (sipp takes no variables in a status line).
    bool startUas(const QString &scenarioFile, const QMap<QString, QString> &marks)
    {
        const QString file = withMarks(scenarioFile, marks);
        return !file.isEmpty() && run(file, {}, {});
    }
    bool startUac(const QString &scenarioFile, const QMap<QString, QString> &marks, const QString &target,
                  const QString &user)
    {
        const QString file = withMarks(scenarioFile, marks);
        return !file.isEmpty() && run(file, QStringList{"-s", user}, target);
    }
    bool startUac(const QString &scenarioFile, const QString &target, const QString &user,
                  const QStringList &extra = {})
    {
        return run(scenarioFile, QStringList{"-s", user} + extra, target);
    }

    // Waits for the scenario to end; its exit code (0: every step went as written). Any other
    // end shows why, in sipp's words (an unexpected message, a time-out).
    int finish(int timeoutMs = 20000)
    {
        if (process().state() != QProcess::NotRunning && !process().waitForFinished(timeoutMs)) return -1;
        const int code = process().exitStatus() == QProcess::NormalExit ? process().exitCode() : -1;
        if (code != 0)
            qWarning().noquote() << "sipp ended with" << code << "\nsipp errors:" << errors().right(3000)
                                 << "\nsipp trace (end):" << messages().right(4000);
        return code;
    }

    QByteArray errors() const
    {
        QFile log(workDir() + "/errors.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    QByteArray messages() const
    {
        QFile log(workDir() + "/messages.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // The first message of the log that starts with `startLine` (e.g. "INVITE "), whole.
    QByteArray message(const QByteArray &startLine, int skip = 0) const
    {
        const QByteArray log = messages();
        int from = 0;
        for (;;) {
            const int at = log.indexOf("\n" + startLine, from);
            if (at < 0) return {};
            if (skip-- == 0) {
                const int end = log.indexOf("\n-----", at);
                return log.mid(at + 1, end < 0 ? -1 : end - at - 1);
            }
            from = at + 1;
        }
    }

private:
    QString withMarks(const QString &scenarioFile, const QMap<QString, QString> &marks)
    {
        QFile in(scenarioFile);
        if (!in.open(QIODevice::ReadOnly)) return {};
        QString text = QString::fromUtf8(in.readAll());
        for (auto it = marks.begin(); it != marks.end(); ++it) text.replace("@" + it.key() + "@", it.value());
        QFile out(workDir() + "/scenario.xml");
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(text.toUtf8());
        return out.fileName();
    }

    bool run(const QString &scenarioFile, const QStringList &extra, const QString &target)
    {
        // Ports are probed, not reserved: another process can take one before sipp binds it,
        // and sipp then ends at once (while the port shows as bound, by the other process).
        // Such a start is tried again on new ports.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (runOnce(scenarioFile, extra, target)) return true;
            qWarning().noquote() << "sipp did not come up:" << output().right(2000);
            stop();
            QFile::remove(workDir() + "/messages.log");
        }
        return false;
    }

    bool runOnce(const QString &scenarioFile, const QStringList &extra, const QString &target)
    {
        port_ = testsupport::freePort();
        // sipp's media take the port and the ones above it (RTP, RTCP, video).
        const int media = testsupport::freeMediaPort();
        if (port_ == 0 || media == 0 || (port_ >= media && port_ <= media + 3)) return false;
        QStringList args{"-sf",
                         scenarioFile,
                         "-i",
                         "127.0.0.1",
                         "-p",
                         QString::number(port_),
                         "-mp",
                         QString::number(media),
                         "-m",
                         "1",
                         "-nostdin",
                         "-timeout",
                         "30s",
                         "-trace_msg",
                         "-message_file",
                         workDir() + "/messages.log",
                         "-trace_err",
                         "-error_file",
                         workDir() + "/errors.log",
                         "-rtp_echo"};
        args += extra;
        if (!target.isEmpty()) args << target;
        if (!startProcess("sipp", args)) return false;
        // A UAS must listen before the bridge calls it, and a UAC's call comes only from sipp
        // holding its own port: wait until sipp's socket on the port shows up in the kernel's
        // tables (looking, never binding, so sipp can't lose it).
        QDeadlineTimer deadline(10000);
        while (!holdsPort(port_)) {
            // A caller whose scenario ran to its end in between has started well.
            if (process().state() != QProcess::Running) return !target.isEmpty() && !messages().isEmpty();
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }

    int port_ = 0;
};

// The engine on a free port. Accounts are made with
// registration off: their server is the peer itself, which the stack also uses as the
// route for the account's calls.
struct Engine {
    int port = 0;

    // `detachSound`: no sound device, as the application starts; tests with media
    // run a private PulseAudio instead and keep the devices attached.
    bool start(bool detachSound = true, ksip_event_callback callback = &KsipEvents::callback)
    {
        // The port is probed, not reserved: another process can take it before the stack
        // binds it, and the start then fails on its transport. Such a start is tried again
        // on a new port.
        for (int attempt = 0;; ++attempt) {
            port = testsupport::freePort(true);
            ksip_config c{};
            c.user_agent = "kavoro-softphone/1.0 (Linux)";
            c.log_level = 3;
            c.port = port;
            c.ec_tail_ms = 200;
            if (ksip_init(&c, callback) == 0) break;
            const auto errors = KsipEvents::instance().ofType("error");
            if (attempt == 2 || errors.isEmpty() || errors.last().value("title").toString() != "transportCreate")
                return false;
            qWarning("the engine's port %d was taken meanwhile; starting on another one", port);
        }
        return !detachSound || ksip_audio_enable(0) == 0;
    }

    // An account "user@127.0.0.1" whose server is `server` ("127.0.0.1:port").
    int32_t addAccount(const QString &server, const QString &user = "alice", int srtp = 0)
    {
        const QByteArray id = QString("sip:%1@127.0.0.1").arg(user).toUtf8();
        const QByteArray registrar = QString("sip:%1").arg(server).toUtf8();
        ksip_account_config a{};
        a.id_uri = id.constData();
        a.registrar_uri = registrar.constData();
        a.transport = 0;
        a.srtp = srtp;
        // Added while suspended and unwanted before resuming: no REGISTER goes out.
        ksip_set_suspended(1);
        const int32_t account = ksip_account_add(&a);
        if (account >= 0) ksip_account_set_registration(account, 0);
        ksip_set_suspended(0);
        return account;
    }

    // An account "user@<domain>" registered at `registrarUri` with user/password
    // credentials; waits until the registration is active.
    int32_t addRegisteredAccount(const QString &domain, const QString &registrarUri, const QString &user,
                                 const QString &password, int srtp = 0)
    {
        const QByteArray id = QString("sip:%1@%2").arg(user, domain).toUtf8();
        const QByteArray registrar = registrarUri.toUtf8();
        const QByteArray name = user.toUtf8();
        const QByteArray secret = password.toUtf8();
        ksip_account_config a{};
        a.id_uri = id.constData();
        a.registrar_uri = registrar.constData();
        a.username = name.constData();
        a.password = secret.constData();
        a.transport = 0;
        a.srtp = srtp;
        const int32_t account = ksip_account_add(&a);
        if (account < 0) return account;
        const QJsonObject active = KsipEvents::instance().waitFor([&](const QJsonObject &e) {
            return e.value("type") == "reg_state" && e.value("acc_id").toInt() == account && e.value("active").toBool();
        });
        return active.isEmpty() ? -1 : account;
    }

    QString hostPort() const { return QString("127.0.0.1:%1").arg(port); }
};

// With KSIP_TEST_DUMP set, a failed test prints the bridge's events (SIP messages
// included) to help find out why.
inline void dumpEventsIfFailed()
{
    if (!QTest::currentTestFailed() || !qEnvironmentVariableIsSet("KSIP_TEST_DUMP")) return;
    for (const auto &text : KsipEvents::instance().raw())
        if (!text.contains("\"log\"") || text.contains("message sent") || text.contains("received [") ||
            qEnvironmentVariableIntValue("KSIP_TEST_DUMP") > 1)
            qDebug().noquote() << text.left(2000);
}

inline QList<QJsonObject> callEvents(const QString &type, int callId)
{
    QList<QJsonObject> out;
    for (const auto &e : KsipEvents::instance().ofType(type))
        if (e.value("call_id").toInt() == callId) out.append(e);
    return out;
}

inline QStringList statesOf(int callId)
{
    QStringList states;
    for (const auto &e : callEvents("call_state", callId)) states << e.value("state").toString();
    return states;
}

inline QJsonObject waitState(int callId, const QString &state, int timeoutMs = 10000)
{
    return KsipEvents::instance().waitFor(
        [&](const QJsonObject &e) {
            return e.value("type") == "call_state" && e.value("call_id").toInt() == callId &&
                   e.value("state").toString() == state;
        },
        timeoutMs);
}

inline QJsonObject waitEvent(const QString &type, const std::function<bool(const QJsonObject &)> &match,
                             int timeoutMs = 10000)
{
    return KsipEvents::instance().waitFor(
        [&](const QJsonObject &e) { return e.value("type").toString() == type && match(e); }, timeoutMs);
}

} // namespace callfixture
