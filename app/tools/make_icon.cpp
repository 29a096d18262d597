// Writes the application icon, as the app draws it, into a freedesktop icon theme folder:
// <folder>/hicolor/<n>x<n>/apps/kavoro-softphone.png for the usual sizes.

#include "ui/shell/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: kavoro-icon <folder>\n";
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir) || !kavoro::anwendungsSymbolBild(size).save(dir + "/kavoro-softphone.png")) {
            QTextStream(stderr) << "kavoro-icon: cannot write " << dir << "\n";
            return 1;
        }
    }
    return 0;
}
