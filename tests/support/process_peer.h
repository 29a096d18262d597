#pragma once

// Base for test peers that run as a child process: started with its own temp
// folder, always stopped (SIGTERM, then SIGKILL) when the object goes away.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class ProcessPeer {
public:
    ProcessPeer();
    virtual ~ProcessPeer();
    ProcessPeer(const ProcessPeer &) = delete;
    ProcessPeer &operator=(const ProcessPeer &) = delete;

    QString workDir() const { return dir_.path(); }
    QProcess &process() { return process_; }
    // Everything the peer printed so far (stdout and stderr).
    QByteArray output();
    void stop();
    // Whether the running peer itself holds `port` (UDP bound, or TCP listening). A port
    // that was probed free can be taken by another process before the peer binds it: then
    // the port shows as bound while the peer is on its way out.
    bool holdsPort(int port, bool tcp = false) const;

protected:
    bool startProcess(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
};

// Runs a program to the end and returns its exit code (-1 when it did not start).
int runProgram(const QString &program, const QStringList &args, QByteArray *output = nullptr,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 30000);

} // namespace testsupport
