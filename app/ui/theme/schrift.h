#pragma once

#include <QFont>

namespace kavoro {

// The type scale. All text is "Noto Sans" (its digits have equal widths, which the number
// fields, the call timer and the keypad rely on), the "rounded" designs included; without
// the font Qt falls back to the desktop's sans-serif. Sizes are logical pixels.
enum class Textstil {
    largeTitle,  // 26
    title,       // 22
    title2,      // 17
    title3,      // 15
    headline,    // 13 bold
    body,        // 13
    callout,     // 12
    subheadline, // 11
    footnote,    // 10
    caption,     // 10
    caption2,    // 10
};

// The family every text uses.
inline constexpr const char *schriftFamilie = "Noto Sans";

// A font of the given pixel size (rounded to whole pixels, at least 1) and weight.
QFont schrift(qreal pixelGroesse, QFont::Weight gewicht = QFont::Normal);

// The pixel size of a named text style.
int textstilGroesse(Textstil stil);

// The font of a named text style at its own weight (headline is bold, the others normal).
QFont schrift(Textstil stil);

// The font of a named text style at another weight (e.g. caption at semibold for a badge).
QFont schrift(Textstil stil, QFont::Weight gewicht);

} // namespace kavoro
