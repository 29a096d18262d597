/*
 * Builds the call screen under the given parent and returns it as a plain QWidget.
 */
#include "ui/phone/gespraech_slot.h"

#include "ui/call/call_screen.h"

namespace kavoro {

QWidget *erzeugeGespraechView(Softphone &softphone, QWidget *parent)
{
    auto *view = new CallScreen(softphone, parent);
    view->setObjectName(QStringLiteral("gespraechView"));
    return view;
}

} // namespace kavoro
