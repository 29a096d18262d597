#include "ui/shell/anzeige_abgleich.h"

#include "ui/components/vorzeichnen.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

namespace kavoro {

namespace {

constexpr std::chrono::milliseconds kNachfragen{1};

xcb_connection_t *xVerbindung()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Asks for the answer to one request without waiting for it, each step of the clock, and
// drops the answer when it comes. A child of the context, so that it goes with it.
class Nachfrage : public QObject {
public:
    Nachfrage(QObject *kontext, Clock &uhr, xcb_connection_t *verbindung, unsigned int anfrage,
              std::function<void()> danach)
        : QObject(kontext), uhr_(uhr), verbindung_(verbindung), anfrage_(anfrage), seitMs_(uhr.monotonicMs()),
          danach_(std::move(danach))
    {
        // The first look in the next turn: the server has usually answered by then.
        naechste_ = uhr_.schedule(std::chrono::milliseconds(0), [this] { schaue(); });
    }
    // An answer that is still to come is dropped as it arrives rather than kept.
    ~Nachfrage() override
    {
        if (!beantwortet_) xcb_discard_reply(verbindung_, anfrage_);
    }

private:
    void schaue()
    {
        // The step that is running stays alive until it has returned.
        gelaufen_ = std::move(naechste_);
        if (!beantwortet() && uhr_.monotonicMs() - seitMs_ < kAnzeigeHoechstens.count()) {
            naechste_ = uhr_.schedule(kNachfragen, [this] { schaue(); });
            return;
        }
        std::function<void()> danach = std::move(danach_);
        deleteLater();
        danach();
    }

    // Whether the server has answered; a connection that broke answers nothing more.
    bool beantwortet()
    {
        void *antwort = nullptr;
        xcb_generic_error_t *fehler = nullptr;
        if (!xcb_poll_for_reply(verbindung_, anfrage_, &antwort, &fehler)) return false;
        std::free(antwort);
        std::free(fehler);
        beantwortet_ = true;
        return true;
    }

    Clock &uhr_;
    xcb_connection_t *verbindung_;
    unsigned int anfrage_;
    qint64 seitMs_;
    std::function<void()> danach_;
    TaskHandle naechste_;
    TaskHandle gelaufen_;
    bool beantwortet_ = false;
};

} // namespace

void nachDerAnzeige(QObject *kontext, Clock &uhr, std::function<void()> danach)
{
    xcb_connection_t *verbindung = xVerbindung();
    if (!verbindung || xcb_connection_has_error(verbindung)) {
        imNaechstenDurchlauf(kontext, std::move(danach));
        return;
    }
    // Any request with an answer: the server handles a client's requests in the order they
    // came, so its answer means that the frames sent before it have been taken.
    const xcb_get_input_focus_cookie_t frage = xcb_get_input_focus(verbindung);
    xcb_flush(verbindung);
    new Nachfrage(kontext, uhr, verbindung, frage.sequence, std::move(danach));
}

} // namespace kavoro
