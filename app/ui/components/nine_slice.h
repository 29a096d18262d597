#pragma once

#include <QByteArray>
#include <QMarginsF>
#include <QRectF>

#include <functional>

class QPainter;

namespace kavoro {

// Draws a surface whose look is the same at every size apart from straight stretches - a card,
// a rounded fill - from a picture painted once: the corners are copied as they are, the edges
// and the middle stretched. Antialiased path fills over a whole card cost milliseconds per
// repaint; the copies cost a few plain blits.
//
// `maler` paints the surface into the rectangle it is given (in the painter's logical
// coordinates). `feste` are the widths (logical) from each edge inward that hold everything
// that is not a straight stretch, e.g. corner radius plus shadow. `schluessel` names what
// `maler` paints (kind and colours); the device scale and, for surfaces smaller than the
// corners, the size are added to it here.
//
// The picture is used only where it gives the same pixels as painting directly: a painter
// that only scales uniformly and moves, a rectangle on whole device pixels, a surface at least
// as large as its corners. Everything else is painted directly by `maler`.
namespace NineSlice {

void zeichne(QPainter &painter, const QRectF &ziel, const QByteArray &schluessel, const QMarginsF &feste,
             const std::function<void(QPainter &, const QRectF &)> &maler);

// Forgets every picture (e.g. in tests that compare against direct painting).
void leeren();

} // namespace NineSlice

} // namespace kavoro
