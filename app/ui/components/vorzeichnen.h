#pragma once

// Paints widgets that are not on screen yet once, into a picture that is thrown away, one
// widget per turn of the event loop. What only a widget's first paint does (its fonts and
// their glyphs, text layouts, symbol pictures, polish and layouts) is then done before the
// widget first shows, in pieces small enough that the window stays responsive meanwhile, and
// the paint that shows it later is an ordinary one.

#include <QFont>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

namespace kavoro {

// Runs `schritt` in a later turn of the event loop, once what waits there (input, the
// display, sockets, timers due) has been handled; nothing if `kontext` is gone by then. A
// posted call would run first in the next turn, ahead of all of that, so that two steps in a
// row would hold it back together.
void imNaechstenDurchlauf(QObject *kontext, std::function<void()> schritt);

// Loads each of `schriften` and measures a text in it, one font per turn of the event loop:
// the first use of a font (finding and opening its file, its shaping tables, its glyphs'
// widths) is slow, and a page built afterwards finds them ready. `danach` runs in the turn
// after the last; nothing more once `kontext` is gone.
void ladeSchriftenVorab(QObject *kontext, QList<QFont> schriften, std::function<void()> danach);

// `teile` in this order; each is laid out for `groesse` (the size of the area the hidden
// widgets will fill, at `rahmen`'s place) before its paint, one hidden on its own as if it
// were shown (it stays hidden). Widgets gone meanwhile are skipped; nothing more is painted
// once `rahmen` has shown or is gone. `danach` runs in the turn after the last paint (or
// after the run was ended that way), in `rahmen`'s context.
void zeichneVorab(QPointer<QWidget> rahmen, QSize groesse, QList<QPointer<QWidget>> teile,
                  std::function<void()> danach = {});

// Creates `fenster`'s window at the display and touches the memory of its picture once
// (filled with the window's background, not shown), so that its first frame's paint does not
// wait for memory it is the first to write. Over a few turns of the event loop, the window
// not shown meanwhile; `danach` in the turn after the last, in `fenster`'s context.
void beruehreFensterbild(QWidget &fenster, std::function<void()> danach);

} // namespace kavoro
