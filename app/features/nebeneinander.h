#pragma once

// Work on a large list split into a few parts that run side by side, for preparations that
// would otherwise keep the user waiting (a phone book of tens of thousands of contacts).

#include <QThread>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace kavoro {

// How many parts `anzahl` items make with at least `jeTeil` in each: one for a small list,
// at most four (and never more than the machine runs at once), so that a few cores are left
// to the rest of the system.
inline int teileFuer(qsizetype anzahl, qsizetype jeTeil)
{
    const qsizetype moeglich = std::clamp(QThread::idealThreadCount(), 1, 4);
    return int(std::clamp<qsizetype>(anzahl / std::max<qsizetype>(jeTeil, 1), 1, moeglich));
}

// Runs arbeit(0) to arbeit(teile - 1) side by side, the first on the calling thread, and
// returns when all are done. Each part may write only what is its own.
template <typename Arbeit> void nebeneinander(int teile, const Arbeit &arbeit)
{
    std::vector<std::thread> helfer;
    helfer.reserve(size_t(std::max(teile - 1, 0)));
    std::vector<int> selbst;
    for (int teil = 1; teil < teile; ++teil) {
        try {
            helfer.emplace_back([&arbeit, teil] { arbeit(teil); });
        } catch (const std::system_error &) {
            // No thread to be had: the part is done here, after the first.
            selbst.push_back(teil);
        }
    }
    if (teile > 0) arbeit(0);
    for (const int teil : selbst) arbeit(teil);
    for (std::thread &h : helfer) h.join();
}

} // namespace kavoro
