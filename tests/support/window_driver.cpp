#include "window_driver.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

namespace testsupport {

bool VirtualDisplay::start(int width, int height)
{
    // -displayfd 1: Xvfb picks a free display number and writes it to its output once it
    // accepts connections.
    if (!startProcess("Xvfb", {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height),
                               "-nolisten", "tcp", "-noreset"}))
        return false;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        process().waitForReadyRead(200);
        const QByteArray out = output();
        for (const QByteArray &line : out.split('\n')) {
            bool ok = false;
            const int n = line.trimmed().toInt(&ok);
            if (ok) {
                display_ = QStringLiteral(":%1").arg(n);
                return paintScreenOnce();
            }
        }
        if (process().state() == QProcess::NotRunning) break;
    }
    qWarning().noquote() << "Xvfb did not come up:" << output();
    return false;
}

bool VirtualDisplay::paintScreenOnce()
{
    // A display that has been in use has touched its frame buffer long ago. A fresh Xvfb
    // maps the buffer's pages the first time a window is drawn there, and the first window
    // waits for that (tens of ms under a hypervisor); the root's background, painted once,
    // touches the whole screen first.
    xcb_connection_t *c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
    const auto close = qScopeGuard([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c)) {
        qWarning().noquote() << "cannot connect to" << display_;
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t black = screen->black_pixel;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &black);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // The reply comes once the server has done the requests before it.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

bool VirtualDisplay::screenshot(const QString &pngPath)
{
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    QByteArray out;
    if (runProgram("import", {"-window", "root", pngPath}, &out, env, 20000) != 0) {
        qWarning().noquote() << "screenshot failed:" << out;
        return false;
    }
    return true;
}

bool AccessibilityBus::start(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    if (!startProcess("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}, env)) return false;
    // The launcher owns org.a11y.Bus once it is ready.
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QByteArray out;
        if (runProgram(
                "dbus-send",
                {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"}, &out,
                env, 5000) == 0)
            return startRegistry(out, env);
        QThread::msleep(100);
    }
    qWarning().noquote() << "at-spi-bus-launcher did not come up:" << output();
    return false;
}

bool AccessibilityBus::startRegistry(const QByteArray &getAddressReply, const QProcessEnvironment &env)
{
    // On a desktop the session's other applications registered long before ours starts, so
    // the registry daemon runs already. Here the first window to register would start it
    // (D-Bus activation, about 0.1 s) inside Qt's blocking registration call, a pause that
    // only the first application on a fresh accessibility bus sees.
    const int open = getAddressReply.indexOf('"'), close = getAddressReply.lastIndexOf('"');
    if (open < 0 || close <= open) {
        qWarning().noquote() << "no accessibility bus address in:" << getAddressReply;
        return false;
    }
    const QString address = QString::fromUtf8(getAddressReply.mid(open + 1, close - open - 1));
    QByteArray out;
    if (runProgram("dbus-send",
                   {"--bus=" + address, "--print-reply", "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                    "org.freedesktop.DBus.Peer.Ping"},
                   &out, env, 15000) == 0)
        return true;
    qWarning().noquote() << "the accessibility registry did not start:" << out;
    return false;
}

WindowDriver::~WindowDriver()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool WindowDriver::start(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Debian's pyatspi lives in the system's Python, whatever python3 comes first on PATH.
    process_.start("/usr/bin/python3", {QStringLiteral(KAVORO_TEST_DATA_DIR) + "/support/atspi_driver.py"});
    return process_.waitForStarted(10000);
}

QJsonObject WindowDriver::send(QJsonObject command, double timeoutS)
{
    command.insert("timeout", timeoutS);
    process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    // The answer is awaited in an event loop, not a blocking wait: the service the window
    // talks to may live in this very process and has to keep answering meanwhile.
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (process_.canReadLine()) loop.quit();
    });
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    bound.start(int(timeoutS * 1000) + 15000);
    if (!process_.canReadLine() && process_.state() == QProcess::Running) loop.exec();
    if (!process_.canReadLine()) {
        qWarning().noquote() << "window driver gave no answer:" << process_.readAllStandardError();
        return {};
    }
    const QJsonObject answer = QJsonDocument::fromJson(process_.readLine()).object();
    if (!answer.value("ok").toBool() && answer.contains("error"))
        qWarning().noquote() << "window driver:" << command.value("op").toString() << command.value("name").toString()
                             << answer.value("error").toString();
    return answer;
}

bool WindowDriver::find(const QString &role, const QString &name, double timeoutS)
{
    return send({{"op", "find"}, {"role", role}, {"name", name}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::press(const QString &role, const QString &name, double timeoutS)
{
    return send({{"op", "press"}, {"role", role}, {"name", name}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::setText(const QString &name, const QString &text, double timeoutS)
{
    return send({{"op", "settext"}, {"name", name}, {"text", text}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::pressIn(const QString &within, const QString &role, const QString &name, double timeoutS)
{
    return send({{"op", "press"}, {"within", within}, {"role", role}, {"name", name}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::setTextIn(const QString &within, const QString &name, const QString &text, double timeoutS)
{
    return send({{"op", "settext"}, {"within", within}, {"name", name}, {"text", text}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::keys(const QStringList &keyNames)
{
    return send({{"op", "keys"}, {"keys", QJsonArray::fromStringList(keyNames)}}, 10).value("ok").toBool();
}

bool WindowDriver::waitPopup(double timeoutS)
{
    return send({{"op", "waitpopup"}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::waitText(const QString &text, double timeoutS)
{
    return send({{"op", "waittext"}, {"text", text}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::waitPattern(const QString &pattern, double timeoutS)
{
    return send({{"op", "waittext"}, {"pattern", pattern}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::waitCount(const QString &pattern, int count, double timeoutS)
{
    return send({{"op", "count"}, {"pattern", pattern}, {"count", count}}, timeoutS).value("ok").toBool();
}

QStringList WindowDriver::dump()
{
    QStringList lines;
    for (const QJsonValue &v : send({{"op", "dump"}}, 5).value("tree").toArray()) lines << v.toString();
    return lines;
}

QStringList WindowDriver::states(const QString &role, const QString &name, double timeoutS)
{
    QStringList out;
    for (const QJsonValue &v :
         send({{"op", "describe"}, {"role", role}, {"name", name}}, timeoutS).value("states").toArray())
        out << v.toString();
    return out;
}

QStringList WindowDriver::actions(const QString &role, const QString &name, double timeoutS)
{
    QStringList out;
    for (const QJsonValue &v :
         send({{"op", "describe"}, {"role", role}, {"name", name}}, timeoutS).value("actions").toArray())
        out << v.toString();
    return out;
}

bool WindowDriver::act(const QString &role, const QString &name, const QString &action, double timeoutS)
{
    return send({{"op", "act"}, {"role", role}, {"name", name}, {"action", action}}, timeoutS).value("ok").toBool();
}

bool WindowDriver::actOnMatch(const QString &role, const QString &pattern, const QString &action, double timeoutS)
{
    return send({{"op", "actall"}, {"role", role}, {"name", pattern}, {"action", action}}, timeoutS)
        .value("ok")
        .toBool();
}

bool WindowDriver::waitState(const QString &role, const QString &name, const QString &state, bool value,
                             double timeoutS)
{
    return send({{"op", "waitstate"}, {"role", role}, {"name", name}, {"state", state}, {"value", value}}, timeoutS)
        .value("ok")
        .toBool();
}

} // namespace testsupport
