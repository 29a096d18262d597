#pragma once

#include <QString>
#include <QStringList>

namespace kavoro {

// The text "Kopieren" puts on the clipboard: the log's lines in their order (newest
// first), joined by one line feed, none after the last.
QString logKopierText(const QStringList &log);

} // namespace kavoro
