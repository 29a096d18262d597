#pragma once

// The entries of the audio device menu: a section "Ausgabe" and a section "Mikrofon",
// each "Systemstandard" first and then the engine's devices that have channels in that
// direction, in the engine's order, the stored choice marked.

#include "engine/sip_audio_device.h"

#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

struct AudioMenuEintrag {
    QString titel;
    // The device name the entry stands for; none for "Systemstandard".
    std::optional<QString> wert;
    // Devices are told apart by their identifier; none for "Systemstandard".
    std::optional<int32_t> geraetId;
    bool markiert = false;

    bool operator==(const AudioMenuEintrag &other) const = default;
};

struct AudioMenuAbschnitt {
    enum class Richtung { Ausgabe, Mikrofon };
    Richtung richtung = Richtung::Ausgabe;
    QString titel;
    QList<AudioMenuEintrag> eintraege;
};

QList<AudioMenuAbschnitt> audioMenuAbschnitte(const QList<SipAudioDevice> &geraete,
                                              const std::optional<QString> &ausgabe,
                                              const std::optional<QString> &mikrofon);

} // namespace kavoro
