#include "ui/shell/app_icon.h"

#include "ui/shell/shellstil.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>

namespace kavoro {

QImage anwendungsSymbolBild(int pixel)
{
    QImage image(pixel, pixel, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A margin like other desktop icons, and the corner radius of a rounded app square.
    const qreal rand = pixel * 0.06;
    const QRectF quadrat(rand, rand, pixel - 2 * rand, pixel - 2 * rand);
    QPainterPath path;
    path.addRoundedRect(quadrat, quadrat.width() * 0.22, quadrat.width() * 0.22);
    p.fillPath(path, QColor(0x6E, 0x1E, 0x30));
    shellstil::zeichneSymbol(p, quadrat, QStringLiteral("phone.fill"), int(quadrat.height() * 0.5), Qt::white);
    return image;
}

QIcon anwendungsSymbol()
{
    // Drawn once: the window and the tray show the same icon. Kept with the application
    // object, so that its pixmaps go before the GUI does.
    static const char *const schluessel = "kavoro-anwendungssymbol";
    QCoreApplication *app = QCoreApplication::instance();
    if (app) {
        if (const QVariant gemerkt = app->property(schluessel); gemerkt.isValid()) return gemerkt.value<QIcon>();
    }
    // Up to 128 pixels: every pixel goes to the X server in the window's icon property,
    // and the larger sizes of launchers and menus come from the installed icon.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(anwendungsSymbolBild(size)));
    if (app) app->setProperty(schluessel, QVariant::fromValue(icon));
    return icon;
}

} // namespace kavoro
