#pragma once

// What a process costs, read from /proc: its resident memory, and the CPU time and context
// switches of all its threads. Benchmarks compare the application with a peer process this way.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

namespace benchproc {

// Resident memory in MB; -1 when the process is gone.
inline double rssMB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0 / 1e6;
    return -1;
}

struct Usage {
    double cpuMs = 0;
    double switches = 0;
};

// CPU time (scheduler statistics) and context switches, voluntary or not, of every thread.
inline Usage usageOf(qint64 pid)
{
    Usage u;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(base + "/" + task + "/schedstat");
        if (sched.open(QIODevice::ReadOnly)) u.cpuMs += sched.readAll().split(' ').value(0).toDouble() / 1e6;
        QFile status(base + "/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                u.switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return u;
}

// CPU time (ms) of each of a process's threads, keyed "name[tid]".
inline QMap<QString, double> cpuMsByThread(qint64 pid)
{
    QMap<QString, double> byThread;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + "/" + task + "/comm");
        QFile sched(base + "/" + task + "/schedstat");
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly)) continue;
        const QString key = QString::fromUtf8(comm.readAll().trimmed()) + "[" + task + "]";
        byThread[key] = sched.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return byThread;
}

} // namespace benchproc
