#include "ui/phone/gespraech_slot.h"

#include <QWidget>

namespace kavoro {

QWidget *erzeugeGespraechView(Softphone &softphone, QWidget *parent)
{
    Q_UNUSED(softphone);
    // Until the call screen is plugged in here, the call area shows an empty page.
    auto *platzhalter = new QWidget(parent);
    platzhalter->setObjectName(QStringLiteral("gespraechView"));
    return platzhalter;
}

} // namespace kavoro
