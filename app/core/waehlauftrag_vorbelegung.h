#pragma once

#include "features/waehlauftrag.h"

#include <QString>

namespace kavoro {

// The dial-job card of the phone screen: the job, whether its call starts by itself once
// the registration stands, and the hint shown on the card.
struct WaehlauftragVorbelegung {
    Waehlauftrag auftrag;
    bool automatisch = false;
    QString hinweis;

    friend bool operator==(const WaehlauftragVorbelegung &, const WaehlauftragVorbelegung &) = default;
};

} // namespace kavoro
