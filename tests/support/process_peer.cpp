/*
 * Runs helper programs for tests. ProcessPeer owns a long-running child, its temporary folder and
 * its collected output; derived classes launch it through startProcess(), and stop() ends it.
 * runProgram() is the counterpart for short commands that must finish within a time limit.
 */
#include "process_peer.h"

#include <QDebug>
#include <QFile>
#include <QSet>

#include <dirent.h>
#include <unistd.h>

namespace testsupport {

ProcessPeer::ProcessPeer()
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

ProcessPeer::~ProcessPeer()
{
    stop();
}

bool ProcessPeer::startProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(dir_.path());
    process_.start(program, args);
    if (!process_.waitForStarted(10000)) {
        qWarning() << "could not start" << program << process_.errorString();
        return false;
    }
    return true;
}

QByteArray ProcessPeer::output()
{
    // readAll() empties the process buffer, so the text is gathered in output_ and repeated calls
    // return all of it.
    output_ += process_.readAll();
    return output_;
}

void ProcessPeer::stop()
{
    // Makes a second call harmless, which matters because derived destructors call stop() before
    // the base destructor does.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Saves what the child printed while ending, so output() still has it afterwards.
    output();
}

bool ProcessPeer::holdsPort(int port, bool tcp) const
{
    if (process_.state() != QProcess::Running) return false;
    // The peer's sockets by inode, then the kernel's socket tables for one of them on the port.
    QSet<QString> inodes;
    const QByteArray fdDir = "/proc/" + QByteArray::number(process_.processId()) + "/fd/";
    if (DIR *fds = ::opendir(fdDir.constData())) {
        while (const dirent *entry = ::readdir(fds)) {
            char target[128];
            // readlink() adds no terminating zero, so the returned length marks the end of the
            // text.
            const ssize_t length = ::readlink((fdDir + entry->d_name).constData(), target, sizeof target - 1);
            if (length <= 0) continue;
            const QString link = QString::fromLatin1(target, length);
            // "socket:[12345]" loses its 8 leading characters and the closing bracket, leaving the
            // inode "12345".
            if (link.startsWith(QLatin1String("socket:["))) inodes.insert(link.mid(8).chopped(1));
        }
        ::closedir(fds);
    }
    // The kernel tables print ports as four upper-case hex digits: 5060 becomes ":13C4" and 80
    // becomes ":0050".
    const QString hexPort = QStringLiteral(":%1").arg(port, 4, 16, QChar('0')).toUpper();
    static const char *const udpTables[] = {"/proc/net/udp", "/proc/net/udp6"};
    static const char *const tcpTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    for (const char *table : tcp ? tcpTables : udpTables) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const auto &line : QString::fromLatin1(file.readAll()).split('\n')) {
            const auto fields = line.simplified().split(' ');
            // Field 1 is the local address and field 9 the inode. The heading line drops out
            // because its second word does not end in the port.
            if (fields.size() < 10 || !fields[1].endsWith(hexPort)) continue;
            // 0A is the listening state; without this test a mere connection from that local port
            // would count.
            if (tcp && fields[3] != QLatin1String("0A")) continue;
            if (inodes.contains(fields[9])) return true;
        }
    }
    return false;
}

// Also returns -1 after a timeout or a crash. The output is filled in only if the program ended
// within the limit.
int runProgram(const QString &program, const QStringList &args, QByteArray *output, const QProcessEnvironment &env,
               int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output) *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace testsupport
