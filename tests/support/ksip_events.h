#pragma once

// Collects the bridge's events for tests. The bridge's callback is a plain function
// pointer, so there is one collector per process; tests clear it between cases.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include "ksip.h"

namespace testsupport {

class KsipEvents {
public:
    static KsipEvents &instance();
    static void callback(char *eventJson);

    void clear();
    QList<QByteArray> raw() const;
    QList<QJsonObject> all() const;
    QList<QJsonObject> ofType(const QString &type) const;

    // Waits (processing Qt events) until an event matches; returns it or an empty object.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000) const;
    QJsonObject waitForType(const QString &type, int timeoutMs = 10000) const;

private:
    KsipEvents() = default;
};

// A port that was free a moment ago (UDP and TCP, and the one above it when `pair`).
int freePort(bool pair = false);

} // namespace testsupport
