/*
 * Turns the sections computed by audioMenuAbschnitte into checkable menu actions and writes the
 * user's choice back to the Softphone. Reading the devices and filling the menu are separate
 * steps: showing the button refreshes the Softphone's list, and filling uses whatever the
 * Softphone holds at that moment.
 */
#include "ui/call/audio_device_menu.h"

#include "core/softphone.h"
#include "ui/call/audio_device_menu_model.h"
#include "ui/theme/farbpalette.h"

#include <QActionGroup>
#include <QMenu>
#include <QShowEvent>

namespace kavoro {

AudioDeviceMenu::AudioDeviceMenu(Softphone &softphone, QWidget *parent)
    : Rundmenue(QStringLiteral("Audio"), QStringLiteral("speaker.wave.2.fill"), Farbpalette::akzent(), false, 72,
                parent),
      softphone_(softphone)
{
    setObjectName(QStringLiteral("audio"));
    // Passed as a function, so devices and choices are read when the menu is filled and not when
    // the button is constructed.
    setInhalt([this](QMenu &menu) { fill(menu); });
}

void AudioDeviceMenu::refresh()
{
    softphone_.audioDeviceSelection().refresh();
}

void AudioDeviceMenu::showEvent(QShowEvent *event)
{
    Rundmenue::showEvent(event);
    // Spontaneous show events come from the window system (un-minimising); only a real
    // appearance of the button reads the devices again.
    if (!event->spontaneous()) refresh();
}

void AudioDeviceMenu::fill(QMenu &menu)
{
    const auto abschnitte =
        audioMenuAbschnitte(softphone_.audioDevices(), softphone_.playbackDeviceName(), softphone_.captureDeviceName());
    for (const AudioMenuAbschnitt &abschnitt : abschnitte) {
        menu.addSection(abschnitt.titel);
        // One exclusive group per section, so that checking an output leaves the microphone's mark
        // alone. The menu owns the group.
        auto *gruppe = new QActionGroup(&menu);
        gruppe->setExclusive(true);
        const bool ausgabe = abschnitt.richtung == AudioMenuAbschnitt::Richtung::Ausgabe;
        for (const AudioMenuEintrag &eintrag : abschnitt.eintraege) {
            QAction *action = menu.addAction(eintrag.titel);
            action->setCheckable(true);
            action->setChecked(eintrag.markiert);
            action->setData(eintrag.geraetId ? QVariant(*eintrag.geraetId) : QVariant());
            gruppe->addAction(action);
            // Copied for the lambda, since eintrag refers into a local list that is gone when the
            // user clicks. An empty value selects "Systemstandard".
            const std::optional<QString> wert = eintrag.wert;
            // triggered comes from a user's choice and not from setChecked, so marking the current
            // entry never writes a device name.
            connect(action, &QAction::triggered, this, [this, ausgabe, wert] {
                if (ausgabe)
                    softphone_.setPlaybackDeviceName(wert);
                else
                    softphone_.setCaptureDeviceName(wert);
            });
        }
    }
}

} // namespace kavoro
