/*
 * Flattens the log for copying; an empty list gives an empty string.
 */
#include "ui/shell/log_view_model.h"

namespace kavoro {

QString logKopierText(const QStringList &log)
{
    return log.join(QLatin1Char('\n'));
}

} // namespace kavoro
