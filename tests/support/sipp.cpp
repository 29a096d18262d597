/*
 * Runs sipp as a child process and reads its message trace back as SIP messages. startOnPort()
 * picks media ports, writes the scenario into the work folder, starts the program and returns true
 * once sipp holds its SIP port. The message queries parse the trace file anew each time, so they
 * see what sipp has written so far.
 */
#include "sipp.h"

#include "ksip_events.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace testsupport {

int freeMediaPort()
{
    // All four sockets stay bound until the attempt ends, so the ports are known to be free at the
    // same time. The limit of 65530 keeps base + 3 within the port range, and 0 after 200 attempts
    // tells the caller that none was found.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = freePort();
        if (base == 0 || base > 65530) continue;
        std::vector<std::unique_ptr<QUdpSocket>> held;
        bool ok = true;
        for (int p = base; p < base + 4 && ok; ++p) {
            auto socket = std::make_unique<QUdpSocket>();
            ok = socket->bind(QHostAddress::Any, quint16(p));
            held.push_back(std::move(socket));
        }
        if (ok) return base;
    }
    return 0;
}

SippPeer::SippPeer() = default;

QString SippPeer::uri() const
{
    return QStringLiteral("sip:localhost:%1%2").arg(port_).arg(transport_ == Transport::Tcp ? ";transport=tcp" : "");
}

bool SippPeer::start(const QString &scenarioXml, const QStringList &extraArgs, Transport transport,
                     const QString &remote)
{
    return startOnPort(freePort(), scenarioXml, extraArgs, transport, remote);
}

bool SippPeer::startOnPort(int port, const QString &scenarioXml, const QStringList &extraArgs, Transport transport,
                           const QString &remote)
{
    transport_ = transport;
    port_ = port;
    // A port that was free a moment ago may come back from the next probe: keep the
    // media ports clear of the SIP port.
    for (int attempt = 0; attempt < 20; ++attempt) {
        mediaPort_ = freeMediaPort();
        // With media at 6000 to 6003 a SIP port of 6002 is rejected and 6004 accepted. If every
        // attempt collides, mediaPort_ ends as 0 and the start fails below.
        if (port_ < mediaPort_ || port_ > mediaPort_ + 3) break;
        mediaPort_ = 0;
    }
    if (port_ == 0 || mediaPort_ == 0) return false;
    QFile scenario(workDir() + "/scenario.xml");
    if (!scenario.open(QIODevice::WriteOnly) || scenario.write(scenarioXml.toUtf8()) < 0) return false;
    scenario.close();
    QStringList args{"-sf",
                     scenario.fileName(),
                     "-i",
                     "127.0.0.1",
                     "-p",
                     QString::number(port_),
                     "-mp",
                     QString::number(mediaPort_),
                     "-t",
                     transport == Transport::Tcp ? "t1" : "u1",
                     "-nostdin",
                     "-trace_msg",
                     "-message_file",
                     workDir() + "/messages.log",
                     "-trace_err",
                     "-error_file",
                     workDir() + "/errors.log"};
    args += extraArgs;
    if (!remote.isEmpty()) args << remote;
    if (!startProcess("sipp", args)) return false;
    // Wait until sipp itself holds its port (a probe bind of our own could steal it, and
    // another process holding it instead would look the same from outside).
    QDeadlineTimer deadline(10000);
    // Leaves early when sipp exits, for example over a scenario it rejects, instead of waiting the
    // full ten seconds.
    while (!deadline.hasExpired() && process().state() == QProcess::Running) {
        if (holdsPort(port_, transport == Transport::Tcp)) return true;
        QThread::msleep(10);
    }
    qWarning().noquote() << "sipp did not come up:" << output();
    return false;
}

QStringList SippPeer::messages(const QString &direction)
{
    QFile file(workDir() + "/messages.log");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    // A line beginning with twenty or more dashes separates the entries; each then has one header
    // line naming the direction, followed by the message.
    static const QRegularExpression separator("^-{20,}[^\\n]*\\n", QRegularExpression::MultilineOption);
    QStringList out;
    for (const auto &block : text.split(separator, Qt::SkipEmptyParts)) {
        const qsizetype headerEnd = block.indexOf('\n');
        if (headerEnd < 0) continue;
        const QString header = block.left(headerEnd);
        if (!header.contains("message " + direction)) continue;
        out << block.mid(headerEnd + 1).trimmed();
    }
    return out;
}

QStringList SippPeer::received()
{
    return messages("received");
}

QStringList SippPeer::sent()
{
    return messages("sent");
}

bool SippPeer::waitForReceived(const QRegularExpression &match, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Counts from scratch on each round, since received() returns the whole trace. The check comes
    // before the deadline, so a timeout of 0 still looks once.
    for (;;) {
        int seen = 0;
        for (const auto &message : received())
            if (match.match(message).hasMatch()) ++seen;
        if (seen >= count) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
}

int SippPeer::waitFinished(int timeoutMs)
{
    // The state is checked first because waitForFinished() also returns false for a process that
    // has already ended. A crash gives -1 as well, just like a timeout.
    if (process().state() != QProcess::NotRunning && !process().waitForFinished(timeoutMs)) return -1;
    output();
    return process().exitStatus() == QProcess::NormalExit ? process().exitCode() : -1;
}

} // namespace testsupport
