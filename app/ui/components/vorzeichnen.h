#pragma once

// Paints widgets that are not on screen yet once, into a picture that is thrown away, one
// widget per turn of the event loop. What only a widget's first paint does (its fonts and
// their glyphs, text layouts, symbol pictures, polish and layouts) is then done before the
// widget first shows, in pieces small enough that the window stays responsive meanwhile, and
// the paint that shows it later is an ordinary one.

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace kavoro {

// `teile` in this order; each is laid out for `groesse` (the size of the area the hidden
// widgets will fill, at `rahmen`'s place) before its paint. Widgets gone meanwhile are
// skipped; nothing happens once `rahmen` has shown or is gone.
void zeichneVorab(QPointer<QWidget> rahmen, QSize groesse, QList<QPointer<QWidget>> teile);

} // namespace kavoro
