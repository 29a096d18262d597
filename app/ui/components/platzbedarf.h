#pragma once

#include <QLayout>

namespace kavoro {

// The height `layout` needs at `breite` to show every part at least at its minimum, counting
// texts that wrap (their height follows the width) by the lines they wrap to.
inline int noetigeHoehe(QLayout &layout, int breite)
{
    const int minimum = layout.totalMinimumSize().height();
    return layout.hasHeightForWidth() ? qMax(minimum, layout.totalHeightForWidth(breite)) : minimum;
}

} // namespace kavoro
