#pragma once

// The "Audio" button of the in-call controls: a round menu with the sections "Ausgabe" and
// "Mikrofon", each "Systemstandard" first and then the devices of that direction. Choosing an
// entry sets the Softphone's device name, which stores and applies it. Each time the button
// comes on screen it reads the engine's device list again (while the engine runs).

#include "ui/components/rundmenue.h"

namespace kavoro {

class Softphone;

class AudioDeviceMenu : public Rundmenue {
    Q_OBJECT

public:
    explicit AudioDeviceMenu(Softphone &softphone, QWidget *parent = nullptr);

    // Reads the engine's devices into the Softphone, unless the engine is not running.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill(QMenu &menu);

    Softphone &softphone_;
};

} // namespace kavoro
