/*
 * Keeps the JSON events handed to a C callback in one mutex-guarded list that tests read or wait
 * on. The callback stores raw text and wakes waiters; the readers take a copy through raw() and
 * parse that, so no JSON parsing or matcher runs under the lock. Every query parses afresh from
 * the start of the list, which is why tests clear it between cases. freePort() stands apart and
 * only probes sockets.
 */
#include "ksip_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

#include <condition_variable>
#include <mutex>

namespace testsupport {

namespace {
std::mutex eventsLock;
// Signalled on every new event, so that waiting costs no polling delay.
std::condition_variable eventArrived;
QList<QByteArray> events;
} // namespace

KsipEvents &KsipEvents::instance()
{
    static KsipEvents collector;
    return collector;
}

void KsipEvents::callback(char *eventJson)
{
    // QByteArray makes its own copy of the text, so the buffer can go back through ksip_free at
    // once.
    QByteArray text(eventJson);
    ksip_free(eventJson);
    {
        std::lock_guard lock(eventsLock);
        events.append(text);
    }
    eventArrived.notify_all();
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
    // Index of the first event not yet tested: after three misses it is 3, and a fourth arrival
    // parses only entry 3.
    qsizetype checked = 0;
    for (;;) {
        const QList<QByteArray> seen = raw();
        // A clear() in between starts the list anew.
        if (seen.size() < checked) checked = 0;
        for (; checked < seen.size(); ++checked) {
            const QJsonObject event = QJsonDocument::fromJson(seen.at(checked)).object();
            if (match(event)) return event;
        }
        // Checked after the scan, so even a timeout of 0 looks once at the events already there.
        if (deadline.hasExpired()) return {};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Peers in this process (Qt sockets) need the event loop now and then; the
        // bridge's events end the wait at once.
        std::unique_lock lock(eventsLock);
        // The size is compared under the lock, so an event that arrived after raw() ends the wait
        // immediately instead of being missed.
        eventArrived.wait_for(lock, std::chrono::milliseconds(5), [&] { return events.size() != checked; });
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
        // Keeps port + 1 a valid number for the pair case.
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
    // 0 means that none of the 200 attempts found a usable port.
    return 0;
}

} // namespace testsupport
