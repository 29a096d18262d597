/*
 * Starts dbus-daemon from a configuration written into the peer's folder and points this process's
 * bus variable at it. The variable changes only after the daemon has reported its address, and the
 * destructor puts the old value back after stopping the daemon.
 */
#include "private_bus.h"

#include <QDebug>
#include <QFile>

namespace testsupport {

namespace {
const char *variable(PrivateBus::Kind kind)
{
    return kind == PrivateBus::Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
}
} // namespace

PrivateBus::~PrivateBus()
{
    stop();
    if (!address_.isEmpty()) {
        // A null previous_ stands for a variable that was not set, so it is removed again rather
        // than left empty.
        if (previous_.isNull())
            qunsetenv(variable(kind_));
        else
            qputenv(variable(kind_), previous_);
    }
}

bool PrivateBus::start()
{
    // A session-type bus in both cases: the fake system services only need a bus to own names on.
    const QString config = workDir() + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(workDir())
                   .toUtf8());
    file.close();
    // --nofork keeps the daemon as the direct child, so that stop() reaches it.
    if (!startProcess("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"})) return false;
    if (!process().waitForReadyRead(10000)) {
        qWarning() << "dbus-daemon printed no address" << output();
        return false;
    }
    // The configuration names only a folder for the socket, so the full address is known only from
    // this printed line.
    address_ = QString::fromUtf8(process().readLine()).trimmed();
    if (address_.isEmpty()) return false;
    previous_ = qgetenv(variable(kind_));
    qputenv(variable(kind_), address_.toUtf8());
    return true;
}

} // namespace testsupport
