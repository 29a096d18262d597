#include "ui/shell/area_pages.h"

#include <QWidget>

namespace kavoro {

QWidget *createAreaPage(Bereich bereich, Softphone &, MenuRequests &, QWidget *parent)
{
    // An empty page until the area's screen is wired in here.
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("bereich-") + rawValue(bereich));
    page->setAccessibleName(titel(bereich));
    return page;
}

QWidget *createSignInPage(bool alsSperre, Softphone &, MenuRequests &, QWidget *parent)
{
    // An empty page until the sign-in screen is wired in here.
    auto *page = new QWidget(parent);
    page->setObjectName(alsSperre ? QStringLiteral("anmeldung-sperre") : QStringLiteral("anmeldung-blatt"));
    page->setAccessibleName(QStringLiteral("Bei Zelvano anmelden"));
    return page;
}

} // namespace kavoro
