#pragma once

// The real application's window on a virtual X server, driven through its accessibility tree
// as assistive technology would: Xvfb, the accessibility bus in the current D-Bus session, and
// a pyatspi driver (atspi_driver.py) that finds widgets by role and accessible name, presses
// them, sets text and reads text back. Screenshots come from the X server's root window.

#include "process_peer.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class VirtualDisplay : public ProcessPeer {
public:
    // Starts Xvfb on a free display number; false when it did not come up.
    bool start(int width = 1280, int height = 900);
    // ":<n>"
    QString display() const { return display_; }
    // The whole screen as a PNG file.
    bool screenshot(const QString &pngPath);

private:
    bool paintScreenOnce();

    QString display_;
};

// at-spi-bus-launcher in the session bus named by DBUS_SESSION_BUS_ADDRESS.
class AccessibilityBus : public ProcessPeer {
public:
    bool start(const QString &display);

private:
    bool startRegistry(const QByteArray &getAddressReply, const QProcessEnvironment &env);
};

class WindowDriver {
public:
    ~WindowDriver();

    bool start(const QString &display);
    // Each waits up to `timeoutS` for the element to show.
    bool find(const QString &role, const QString &name, double timeoutS = 20);
    bool press(const QString &role, const QString &name, double timeoutS = 20);
    bool setText(const QString &name, const QString &text, double timeoutS = 20);
    // The same, looking only inside the showing element named `within` (a dialog).
    bool pressIn(const QString &within, const QString &role, const QString &name, double timeoutS = 20);
    bool setTextIn(const QString &within, const QString &name, const QString &text, double timeoutS = 20);
    // Types X keys ("Down", "Return", ...) into whatever has the keyboard (an open menu).
    bool keys(const QStringList &keyNames);
    // Whether a popup menu shows within the time (it is not in the accessibility tree).
    bool waitPopup(double timeoutS = 20);
    // Whether any showing element's name or text contains `text` within the time.
    bool waitText(const QString &text, double timeoutS = 20);
    // Whether any showing element's name or text matches `pattern` whole within the time.
    bool waitPattern(const QString &pattern, double timeoutS = 20);
    // Whether exactly `count` showing elements' names or texts match `pattern` whole within the time.
    bool waitCount(const QString &pattern, int count, double timeoutS = 20);
    // Every showing element, one "role 'name' text" line each (for failure messages).
    QStringList dump();
    // What assistive technology reads of one element: its states ("checked", "selected", ...)
    // and the names of its actions ("Press", "Toggle", ...).
    QStringList states(const QString &role, const QString &name, double timeoutS = 20);
    QStringList actions(const QString &role, const QString &name, double timeoutS = 20);
    // Runs the named action of the element, or of every showing element whose name matches
    // `pattern` whole.
    bool act(const QString &role, const QString &name, const QString &action, double timeoutS = 20);
    bool actOnMatch(const QString &role, const QString &pattern, const QString &action, double timeoutS = 20);
    // Whether the element's `state` becomes `value` within the time.
    bool waitState(const QString &role, const QString &name, const QString &state, bool value, double timeoutS = 20);

private:
    QJsonObject send(QJsonObject command, double timeoutS);

    QProcess process_;
};

} // namespace testsupport
