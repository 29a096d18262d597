/*
 * Builds the menu's two sections from the device list and the stored names, without touching any
 * widget. Both sections come from the same helper, which differs by direction only in title and
 * channel count.
 */
#include "ui/call/audio_device_menu_model.h"

namespace kavoro {

namespace {

AudioMenuAbschnitt abschnitt(AudioMenuAbschnitt::Richtung richtung, const QList<SipAudioDevice> &geraete,
                             const std::optional<QString> &gewaehlt)
{
    const bool ausgabe = richtung == AudioMenuAbschnitt::Richtung::Ausgabe;
    AudioMenuAbschnitt a;
    a.richtung = richtung;
    a.titel = ausgabe ? QStringLiteral("Ausgabe") : QStringLiteral("Mikrofon");
    a.eintraege.append({QStringLiteral("Systemstandard"), std::nullopt, std::nullopt, !gewaehlt.has_value()});
    for (const SipAudioDevice &geraet : geraete) {
        // A headset with 2 outputs and 1 input appears in both sections, a microphone with 0
        // outputs only under "Mikrofon".
        if ((ausgabe ? geraet.outputCount : geraet.inputCount) <= 0) continue;
        // The choice is matched by name; if the chosen device is absent from the list, no entry of
        // the section is marked.
        a.eintraege.append({geraet.name, geraet.name, geraet.id, gewaehlt == geraet.name});
    }
    return a;
}

} // namespace

QList<AudioMenuAbschnitt> audioMenuAbschnitte(const QList<SipAudioDevice> &geraete,
                                              const std::optional<QString> &ausgabe,
                                              const std::optional<QString> &mikrofon)
{
    return {abschnitt(AudioMenuAbschnitt::Richtung::Ausgabe, geraete, ausgabe),
            abschnitt(AudioMenuAbschnitt::Richtung::Mikrofon, geraete, mikrofon)};
}

} // namespace kavoro
