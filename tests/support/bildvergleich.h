#pragma once

#include <QImage>
#include <QString>

namespace kavorotest {

// The first pixel where `a` and `b` differ by more than `toleranz` in a channel (alpha too),
// as "x,y: #a vs #b" (or the two sizes when they differ); empty when none does.
QString ersteAbweichung(const QImage &a, const QImage &b, int toleranz);

} // namespace kavorotest
