#pragma once

#include "features/waehlauftrag.h"

#include <QString>

namespace kavoro {

// The dial-job card of the phone screen.
struct WaehlauftragVorbelegung {
    Waehlauftrag auftrag;
    // The call starts by itself once the device can dial.
    bool automatisch = false;
    QString hinweis;

    bool operator==(const WaehlauftragVorbelegung &) const = default;
};

} // namespace kavoro
