#pragma once

// One machine-readable line per figure, which scripts/bench gathers into its table:
// the figure, what it is compared with (a peer measured in the same run, or a goal)
// and the ratio. Each benchmark also prints its own readable lines.

#include <cstdio>

namespace benchreport {

// `peerName` empty: a figure without a peer. `peer` <= 0 prints no ratio.
inline void figure(const char *what, const char *unit, double ours, const char *peerName = "", double peer = 0)
{
    std::printf("#figure\t%s\t%s\t%.2f\t%s\t%.2f\n", what, unit, ours, peerName, peer);
    std::fflush(stdout);
}

} // namespace benchreport
