#pragma once

#include <QPalette>
#include <QString>

namespace kavorotest {

// Desktop palettes of a light and a dark appearance, as a desktop would hand them to the app.
QPalette hellePalette();
QPalette dunklePalette();
// A dark palette with a dark accent, as several dark desktop themes have (#12608a on #2b2929).
QPalette dunklePaletteDunklerAkzent();

enum class Erscheinung { hell, dunkel, dunkelDunklerAkzent };
QPalette palette(Erscheinung erscheinung);
// The file name suffix of an appearance: "hell", "dunkel", "dunkel-akzent".
QString erscheinungName(Erscheinung erscheinung);

// Sets the application palette as the desktop does when it switches appearance.
void setzeErscheinung(bool dunkel);
void setzeErscheinung(Erscheinung erscheinung);

} // namespace kavorotest
