/*
 * Paints a live widget into PNG files, once per appearance. Both entry points create the folder,
 * remember the application palette, switch the application-wide appearance before each picture and
 * finally put the palette back. The shared rendering step lets pending events and layout settle
 * before it paints, so that each picture shows the appearance just set.
 */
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

namespace {

bool rendere(QWidget &widget, const QString &datei)
{
    // Switching the appearance may leave palette and layout events pending. They are delivered
    // first, and the layout requests that polishing may post are flushed after it, so that the
    // size read below is final.
    QCoreApplication::processEvents();
    widget.ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    constexpr qreal faktor = 2.0;
    // A 400x300 widget gets an 800x600 image; the pixel ratio then lets render() paint in logical
    // coordinates, without which it would fill only the top left quarter.
    QImage bild(widget.size() * faktor, QImage::Format_ARGB32_Premultiplied);
    bild.setDevicePixelRatio(faktor);
    bild.fill(widget.palette().color(QPalette::Window));
    widget.render(&bild);
    if (!bild.save(datei, "PNG")) {
        qWarning("screenshots: cannot write %s", qPrintable(datei));
        return false;
    }
    return true;
}

constexpr Erscheinung kErscheinungen[] = {Erscheinung::hell, Erscheinung::dunkel, Erscheinung::dunkelDunklerAkzent};

} // namespace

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
    if (!warSichtbar) widget.show();

    bool ok = true;
    for (const Erscheinung erscheinung : kErscheinungen) {
        setzeErscheinung(erscheinung);
        // rendere() stands before && ok, so one failed file does not keep the later appearances
        // from being written.
        ok = rendere(widget, QDir(dir).filePath(name + u'-' + erscheinungName(erscheinung) + QStringLiteral(".png"))) &&
             ok;
    }

    QApplication::setPalette(vorher);
    QCoreApplication::processEvents();
    if (!warSichtbar) widget.hide();
    return ok;
}

bool saveWindowScreenshots(QWidget &window, const QString &name, const QList<QSize> &groessen)
{
    const QString dir = screenshotsDir();
    if (!QDir().mkpath(dir)) {
        qWarning("screenshots: cannot create %s", qPrintable(dir));
        return false;
    }
    const QPalette vorher = QApplication::palette();
    const QSize alt = window.size();
    window.show();
    bool ok = true;
    for (const QSize &groesse : groessen) {
        window.resize(groesse);
        for (const Erscheinung erscheinung : kErscheinungen) {
            setzeErscheinung(erscheinung);
            // The name takes the size the window really has: a minimum size above the requested
            // one shows up here.
            const QString datei = QDir(dir).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                         .arg(name)
                                                         .arg(window.width())
                                                         .arg(window.height())
                                                         .arg(erscheinungName(erscheinung)));
            ok = rendere(window, datei) && ok;
        }
    }
    QApplication::setPalette(vorher);
    window.resize(alt);
    QCoreApplication::processEvents();
    return ok;
}

} // namespace kavorotest
