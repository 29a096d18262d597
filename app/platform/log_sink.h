#pragma once

#include <QString>

#include <functional>

namespace kavoro {

// Appends one German line to the activity log. Lines of a component name their
// subject first ("Realtime: ...", "Keychain: ...").
using LogSink = std::function<void(const QString &line)>;

} // namespace kavoro
