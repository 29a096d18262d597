#pragma once

#include <QString>

class QWidget;

namespace kavorotest {

// Renders the widget offscreen in the light and in the dark palette and writes
// <build>/screenshots/<name>-hell.png and <name>-dunkel.png; returns false if writing failed.
//
// <build> is the parent of the folder in KAVORO_TEST_BIN_DIR (set by ctest), else the parent of
// the test executable's folder. A widget that was never resized gets its size hint; a hidden
// widget is shown for the rendering and hidden again. The application palette is restored
// afterwards. Images are rendered at twice the logical size.
bool saveScreenshots(QWidget &widget, const QString &name);

// The folder the screenshots go to.
QString screenshotsDir();

} // namespace kavorotest
