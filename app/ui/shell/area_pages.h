#pragma once

// The one place that creates the pages of the main window: the five areas and the sign-in
// screen (as the full-window lock and inside the sign-in sheet).

#include "ui/shell/bereich.h"

class QWidget;

namespace kavoro {

class MenuRequests;
class Softphone;

// The call screen inside the phone screen's call area, built with its defaults (keypad hidden,
// no number sheet).
QWidget *erzeugeGespraechView(Softphone &softphone, QWidget *parent);

// The page of an area, created anew each time the area is selected.
QWidget *createAreaPage(Bereich bereich, Softphone &softphone, MenuRequests &menu, QWidget *parent);

// The sign-in screen: `alsSperre` fills the window while the device needs the account; the
// other variant is the content of the sign-in sheet. A page that wants its sheet closed
// emits a signal `dismissRequested()` (or closes its window).
QWidget *createSignInPage(bool alsSperre, Softphone &softphone, MenuRequests &menu, QWidget *parent);

} // namespace kavoro
