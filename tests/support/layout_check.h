#pragma once

#include <QStringList>

class QWidget;

namespace kavorotest {

// What a user would see cut off in `root` as laid out now, one line per fault (empty when
// nothing is): a shown widget not wholly inside its parent's visible area (the viewport of a
// scroll area counts as the area of what it scrolls), two shown sibling controls that
// overlap, and a button whose caption does not fit (narrower or lower than its size hint).
// Widgets that ignore the mouse (badges drawn over another widget) may overlap.
// `ganzeTexte` names further widgets (object names) whose size hint must fit whole: texts
// that may never be shortened.
QStringList layoutFehler(QWidget &root, const QStringList &ganzeTexte = {});

} // namespace kavorotest
