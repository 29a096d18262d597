#pragma once

class QWidget;

namespace kavoro {

class Softphone;

// The call screen the call area shows while calls exist, built with its defaults (keypad
// hidden, no number sheet). The one place the phone screen creates it.
QWidget *erzeugeGespraechView(Softphone &softphone, QWidget *parent);

} // namespace kavoro
