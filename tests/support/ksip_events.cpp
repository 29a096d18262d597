#include "ksip_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

#include <mutex>

namespace testsupport {

namespace {
std::mutex eventsLock;
QList<QByteArray> events;
} // namespace

KsipEvents &KsipEvents::instance()
{
    static KsipEvents collector;
    return collector;
}

void KsipEvents::callback(char *eventJson)
{
    QByteArray text(eventJson);
    ksip_free(eventJson);
    std::lock_guard lock(eventsLock);
    events.append(text);
}

void KsipEvents::clear()
{
    std::lock_guard lock(eventsLock);
    events.clear();
}

QList<QByteArray> KsipEvents::raw() const
{
    std::lock_guard lock(eventsLock);
    return events;
}

QList<QJsonObject> KsipEvents::all() const
{
    QList<QJsonObject> out;
    for (const auto &text : raw()) out.append(QJsonDocument::fromJson(text).object());
    return out;
}

QList<QJsonObject> KsipEvents::ofType(const QString &type) const
{
    QList<QJsonObject> out;
    for (const auto &event : all())
        if (event.value("type").toString() == type) out.append(event);
    return out;
}

QJsonObject KsipEvents::waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const auto &event : all())
            if (match(event)) return event;
        if (deadline.hasExpired()) return {};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

QJsonObject KsipEvents::waitForType(const QString &type, int timeoutMs) const
{
    return waitFor([&](const QJsonObject &e) { return e.value("type").toString() == type; }, timeoutMs);
}

int freePort(bool pair)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 0)) continue;
        const int port = probe.serverPort();
        if (port >= 65534) continue;
        probe.close();
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::Any, port)) continue;
        if (pair) {
            QTcpServer above;
            if (!above.listen(QHostAddress::Any, port + 1)) continue;
        }
        return port;
    }
    return 0;
}

} // namespace testsupport
