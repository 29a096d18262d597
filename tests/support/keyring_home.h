#pragma once

// A throwaway home for one test executable: HOME and the settings folder point into a
// temporary folder, and a real keyring runs in a private D-Bus session. start() in
// initTestCase, before the first QSettings, D-Bus or libsecret use.

#include "keyring.h"

#include <QTemporaryDir>

namespace testsupport {

struct KeyringHome {
    QTemporaryDir dir;
    Keyring keyring;

    QString path() const { return dir.path(); }

    // Points HOME and XDG_CONFIG_HOME into the folder; the keyring is not started yet
    // (for a test that must start another bus first).
    bool prepare()
    {
        if (!dir.isValid()) return false;
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        return true;
    }

    bool start() { return prepare() && keyring.start(); }
};

} // namespace testsupport
