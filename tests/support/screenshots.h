#pragma once

#include <QList>
#include <QSize>
#include <QString>

class QWidget;

namespace kavorotest {

// Renders the widget offscreen in the light palette, the dark palette and the dark palette
// with a dark accent and writes <build>/screenshots/<name>-hell.png, <name>-dunkel.png and
// <name>-dunkel-akzent.png; returns false if writing failed.
//
// <build> is the parent of the folder in KAVORO_TEST_BIN_DIR (set by ctest), else the parent of
// the test executable's folder. A widget that was never resized gets its size hint; a hidden
// widget is shown for the rendering and hidden again. The application palette is restored
// afterwards. Images are rendered at twice the logical size.
bool saveScreenshots(QWidget &widget, const QString &name);

// The same for a top-level window at each of `groessen` (it is resized, shown, laid out and
// rendered with everything it shows, then given its old size back): files
// <name>-<width>x<height>-<appearance>.png.
bool saveWindowScreenshots(QWidget &window, const QString &name, const QList<QSize> &groessen);

// The folder the screenshots go to.
QString screenshotsDir();

} // namespace kavorotest
