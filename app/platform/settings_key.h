#pragma once

// Every key this application keeps in the user defaults (userDefaults()), with the type
// written under it and what a reader takes when the key is missing. The names are what sits
// in the users' settings files: renaming one loses what every user set under it.

#include <QLatin1String>

#include <array>
#include <string_view>

namespace kavoro {

// One key of the user defaults. `standard` is what a reader takes when the key is missing
// (for text keys: the empty text, unless noted).
template <typename T> struct SettingsKey {
    QLatin1String name;
    T standard;
};

namespace SettingsKeys {

// The SIP account as last saved (the password is in the keychain, never here). Text values;
// anything that is not text reads as empty.
inline constexpr SettingsKey<QLatin1String> sipDomain{QLatin1String("sip.domain"), QLatin1String("")};
inline constexpr SettingsKey<QLatin1String> sipProxy{QLatin1String("sip.proxy"), QLatin1String("")};
inline constexpr SettingsKey<QLatin1String> sipUser{QLatin1String("sip.user"), QLatin1String("")};
// "udp", "tcp" or "tls"; anything else reads as "tls".
inline constexpr SettingsKey<QLatin1String> sipTransport{QLatin1String("sip.transport"), QLatin1String("tls")};
// "manual" or "zelvano"; anything else reads as "manual".
inline constexpr SettingsKey<QLatin1String> sipSource{QLatin1String("sip.source"), QLatin1String("manual")};

// This device's identifier at the service (text). The keychain item of the same name is read
// first; this copy keeps the identifier when the keychain is unavailable.
inline constexpr SettingsKey<QLatin1String> geraeteId{QLatin1String("zelvano.geraete_id"), QLatin1String("")};

// Do-not-disturb as the user last set it (bool).
inline constexpr SettingsKey<bool> nichtStoeren{QLatin1String("nichtStoeren"), false};

// The user id of the account whose local data (call list, ...) is on this computer (text);
// missing when no account owns it.
inline constexpr SettingsKey<QLatin1String> datenNutzer{QLatin1String("lokaleDaten.nutzer"), QLatin1String("")};

// The chosen audio devices by name (text); missing means the system's default device.
inline constexpr SettingsKey<QLatin1String> audioCapture{QLatin1String("audio.capture"), QLatin1String("")};
inline constexpr SettingsKey<QLatin1String> audioPlayback{QLatin1String("audio.playback"), QLatin1String("")};

// Every name above. Two features writing under one name would overwrite each other's value,
// so the build refuses a name listed twice.
inline constexpr std::array<QLatin1String, 10> alleNamen{
    sipDomain.name, sipProxy.name,     sipUser.name,     sipTransport.name, sipSource.name,
    geraeteId.name, nichtStoeren.name, datenNutzer.name, audioCapture.name, audioPlayback.name,
};

constexpr bool namenEindeutig()
{
    for (std::size_t i = 0; i < alleNamen.size(); ++i)
        for (std::size_t j = i + 1; j < alleNamen.size(); ++j)
            if (std::string_view(alleNamen[i].data(), alleNamen[i].size()) ==
                std::string_view(alleNamen[j].data(), alleNamen[j].size()))
                return false;
    return true;
}
static_assert(namenEindeutig(), "two settings keys share one name");

} // namespace SettingsKeys

} // namespace kavoro
