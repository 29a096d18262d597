#include "screenshots.h"

#include "erscheinung.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace kavorotest {

QString screenshotsDir()
{
    const QByteArray binDir = qgetenv("KAVORO_TEST_BIN_DIR");
    const QString testsDir = binDir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(binDir);
    QDir build(testsDir);
    build.cdUp();
    return build.filePath(QStringLiteral("screenshots"));
}

bool saveScreenshots(QWidget &widget, const QString &name)
{
    const QString dir = screenshotsDir();
    if (!QDir().mkpath(dir)) {
        qWarning("screenshots: cannot create %s", qPrintable(dir));
        return false;
    }

    const QPalette vorher = QApplication::palette();
    const bool warSichtbar = widget.isVisible();
    if (!widget.testAttribute(Qt::WA_Resized) && widget.isWindow())
        widget.resize(widget.sizeHint().expandedTo(widget.minimumSizeHint()));
    if (!warSichtbar)
        widget.show();

    bool ok = true;
    for (const bool dunkel : {false, true}) {
        setzeErscheinung(dunkel);
        QCoreApplication::processEvents();
        widget.ensurePolished();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        constexpr qreal faktor = 2.0;
        QImage bild(widget.size() * faktor, QImage::Format_ARGB32_Premultiplied);
        bild.setDevicePixelRatio(faktor);
        bild.fill(widget.palette().color(QPalette::Window));
        widget.render(&bild);
        const QString datei = QDir(dir).filePath(name + (dunkel ? QStringLiteral("-dunkel.png") : QStringLiteral("-hell.png")));
        if (!bild.save(datei, "PNG")) {
            qWarning("screenshots: cannot write %s", qPrintable(datei));
            ok = false;
        }
    }

    QApplication::setPalette(vorher);
    QCoreApplication::processEvents();
    if (!warSichtbar)
        widget.hide();
    return ok;
}

} // namespace kavorotest
