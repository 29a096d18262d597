#include "ui/shell/menu_requests.h"

namespace kavoro {

MenuRequests::MenuRequests(QObject *parent) : QObject(parent) {}

void MenuRequests::setAnfrage(const std::optional<Anfrage> &anfrage)
{
    if (anfrage_ == anfrage) return;
    anfrage_ = anfrage;
    emit anfrageChanged();
}

void MenuRequests::request(const Anfrage &anfrage)
{
    setAnfrage(anfrage);
    showMainWindow();
}

void MenuRequests::showMainWindow()
{
    // Without a window (tests, before the window was built) nothing is brought forward.
    if (mainWindowOpener_) mainWindowOpener_();
}

} // namespace kavoro
