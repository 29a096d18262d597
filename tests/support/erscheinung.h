#pragma once

#include <QPalette>

namespace kavorotest {

// Desktop palettes of a light and a dark appearance, as a desktop would hand them to the app.
QPalette hellePalette();
QPalette dunklePalette();

// Sets the application palette as the desktop does when it switches appearance.
void setzeErscheinung(bool dunkel);

} // namespace kavorotest
