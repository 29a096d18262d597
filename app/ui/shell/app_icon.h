#pragma once

#include <QIcon>
#include <QImage>

namespace kavoro {

// The application's icon, drawn by the app: a white telephone on a rounded square in the
// brand's wine red. Used for the window, the tray and the installed desktop entry.
QImage anwendungsSymbolBild(int pixel);
QIcon anwendungsSymbol();

} // namespace kavoro
