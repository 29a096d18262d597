#include "ui/shell/app_icon.h"

#include "ui/shell/shell_style.h"

#include <QPainter>
#include <QPainterPath>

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
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(anwendungsSymbolBild(size)));
    return icon;
}

} // namespace kavoro
