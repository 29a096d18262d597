#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace kavoro {

// The application-data folder "KavoroSoftphone" (created with mode 0700 on demand).
// KAVORO_DATA_DIR replaces it for tests and the local demo.
QString appDataDir();

// The user defaults: QSettings of organisation "Kavoro", application "KavoroSoftphone".
std::unique_ptr<QSettings> userDefaults();

} // namespace kavoro
