// The real application's start against the local demo on a virtual X server: process start to
// its main window mapped on the X server (Qt maps it when the first frame is ready to paint),
// process start to its line registered (kamailio's "KSAVED user=demo21" line), and its resident
// memory idle and registered with the window shown and with it hidden (closed: it hides).
//
// The first start signs in through the window with the demo's pairing code; the measured starts
// after it find the stored session, as a user's every later start does.

#include "bench_report.h"
#include "process_usage.h"
#include "demo_world.h"
#include "window_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace testsupport;

namespace {

using benchproc::rssMB;

constexpr int kStarts = 3;
const QRegularExpression kSaved(QStringLiteral("KSAVED user=demo21"));

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Map and unmap events of top-level windows on the virtual display.
class Screen {
public:
    explicit Screen(const QString &display)
    {
        c_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        pid_ = atom(c_, "_NET_WM_PID");
        protocols_ = atom(c_, "WM_PROTOCOLS");
        delete_ = atom(c_, "WM_DELETE_WINDOW");
        xcb_flush(c_);
    }
    ~Screen() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    // The window of process `pid` that was mapped (or unmapped) since the last call, if any.
    std::optional<xcb_window_t> mapped(qint64 pid) { return next(pid, XCB_MAP_NOTIFY); }
    std::optional<xcb_window_t> unmapped(qint64 pid) { return next(pid, XCB_UNMAP_NOTIFY); }

    // What the window manager's close button sends.
    void close(xcb_window_t w)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = protocols_;
        e.data.data32[0] = delete_;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(c_);
    }

private:
    std::optional<xcb_window_t> next(qint64 pid, uint8_t type)
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
            std::optional<xcb_window_t> hit;
            const uint8_t t = e->response_type & 0x7f;
            if (t == type && t == XCB_MAP_NOTIFY) {
                const auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (!m->override_redirect && pidOf(m->window) == pid) hit = m->window;
            } else if (t == type && t == XCB_UNMAP_NOTIFY) {
                const auto *m = reinterpret_cast<xcb_unmap_notify_event_t *>(e);
                if (pidOf(m->window) == pid) hit = m->window;
            }
            free(e);
            if (hit) return hit;
        }
        return std::nullopt;
    }

    qint64 pidOf(xcb_window_t w)
    {
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (r && xcb_get_property_value_length(r) == 4) pid = *static_cast<uint32_t *>(xcb_get_property_value(r));
        free(r);
        return pid;
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pid_ = 0, protocols_ = 0, delete_ = 0;
};

// Polls until `done` holds or `ms` pass, keeping this process's demo service answering.
template <typename F> bool until(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(1);
    }
    return true;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

bool stop(QProcess &app)
{
    app.terminate();
    return until([&] { return app.state() == QProcess::NotRunning; }, 20000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    DemoWorld world;
    QString error;
    if (!world.start(&error)) {
        std::fprintf(stderr, "demo: %s\n", qPrintable(error));
        return 1;
    }
    VirtualDisplay display;
    AccessibilityBus a11y;
    if (!display.start() || !a11y.start(display.display())) return 1;
    const QProcessEnvironment env = world.windowEnvironment(display.display());

    // Sign in once, as a user does before any later start.
    {
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(KAVORO_APP_BINARY), {});
        WindowDriver driver;
        if (!driver.start(display.display()) ||
            !driver.setText(QStringLiteral("Kopplungscode"), world.pairingCode(), 60) ||
            !driver.press(QStringLiteral("push button"), QStringLiteral("Mit Code anmelden"), 30) ||
            !driver.waitText(QStringLiteral("Bereit"), 60)) {
            std::fprintf(stderr, "sign-in through the window failed:\n%s\n", qPrintable(driver.dump().join('\n')));
            return 1;
        }
        stop(app);
    }

    // A user's start, without assistive technology forcing Qt's accessibility bridge on.
    QProcessEnvironment plain = env;
    plain.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    Screen screen(display.display());
    if (!screen.ok()) return 1;
    QList<double> windowMs, registeredMs;
    double rssShown = 0, rssHidden = 0;
    for (int i = 0; i < kStarts; ++i) {
        const qsizetype savedBefore = world.kamailio().logLines(kSaved).size();
        QProcess app;
        app.setProcessEnvironment(plain);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        app.start(QStringLiteral(KAVORO_APP_BINARY), {});
        std::optional<xcb_window_t> window;
        std::optional<double> mappedAt, savedAt;
        const bool ok = until(
            [&] {
                if (!window && (window = screen.mapped(app.processId()))) mappedAt = t.nsecsElapsed() / 1e6;
                if (!savedAt && world.kamailio().logLines(kSaved).size() > savedBefore)
                    savedAt = t.nsecsElapsed() / 1e6;
                return mappedAt && savedAt;
            },
            30000);
        if (!ok) {
            std::fprintf(stderr, "start %d: window %s, registered %s\n", i + 1, mappedAt ? "yes" : "no",
                         savedAt ? "yes" : "no");
            return 1;
        }
        windowMs << *mappedAt;
        registeredMs << *savedAt;
        std::printf("start %d: window mapped %.0f ms, registered %.0f ms\n", i + 1, *mappedAt, *savedAt);

        if (i == kStarts - 1) {
            // Idle: the first seconds' fetches and caches settle.
            QTest::qWait(5000);
            rssShown = rssMB(app.processId());
            screen.close(*window);
            if (!until([&] { return screen.unmapped(app.processId()).has_value(); }, 20000)) {
                std::fprintf(stderr, "the window did not hide on close\n");
                return 1;
            }
            QTest::qWait(5000);
            rssHidden = rssMB(app.processId());
        }
        stop(app);
    }

    std::printf("process start to window mapped: median %.0f ms (goal 300 ms)\n", median(windowMs));
    std::printf("process start to registered:    median %.0f ms (goal 1000 ms)\n", median(registeredMs));
    std::printf("idle RSS registered, window shown:  %.1f MB (goal 90 MB)\n", rssShown);
    std::printf("idle RSS registered, window hidden: %.1f MB (goal 90 MB)\n", rssHidden);
    benchreport::goal("app start to window mapped", "ms", median(windowMs), "300");
    benchreport::goal("app start to registered", "ms", median(registeredMs), "1000");
    benchreport::goal("idle RSS, window shown", "MB", rssShown, "90");
    benchreport::goal("idle RSS, window hidden", "MB", rssHidden, "90");
    return 0;
}
