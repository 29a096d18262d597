#pragma once

// The one-slot request channel from the menus (and a few screens) to the main window,
// and the way any code brings the window forward.

#include "ui/shell/bereich.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kavoro {

class MenuRequests : public QObject {
    Q_OBJECT

public:
    // One request: show an area, open the activity log, or open the sign-in sheet.
    struct Anfrage {
        enum class Art { bereich, log, login };
        Art art = Art::log;
        // Only for `bereich`.
        Bereich ziel = Bereich::telefon;

        static Anfrage zuBereich(Bereich b) { return {Art::bereich, b}; }
        static Anfrage log() { return {Art::log, Bereich::telefon}; }
        static Anfrage login() { return {Art::login, Bereich::telefon}; }

        // Same case and, for `bereich`, the same area.
        bool operator==(const Anfrage &other) const
        {
            return art == other.art && (art != Art::bereich || ziel == other.ziel);
        }
    };

    explicit MenuRequests(QObject *parent = nullptr);

    const std::optional<Anfrage> &anfrage() const { return anfrage_; }
    // Announces every assignment that changes the value. The main window sets it back to
    // empty once it has carried the request out, so that the same request is a change again.
    void setAnfrage(const std::optional<Anfrage> &anfrage);

    // Sets the request, then brings the main window forward.
    void request(const Anfrage &anfrage);

    // Brings the main window forward: through the opener the window registered, if any.
    void showMainWindow();
    // The window's opener; a later registration replaces the earlier one.
    void setMainWindowOpener(std::function<void()> opener) { mainWindowOpener_ = std::move(opener); }
    bool hasMainWindowOpener() const { return bool(mainWindowOpener_); }

signals:
    void anfrageChanged();

private:
    std::optional<Anfrage> anfrage_;
    std::function<void()> mainWindowOpener_;
};

} // namespace kavoro
