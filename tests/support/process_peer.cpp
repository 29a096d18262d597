#include "process_peer.h"

#include <QDebug>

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
    output_ += process_.readAll();
    return output_;
}

void ProcessPeer::stop()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    output();
}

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
