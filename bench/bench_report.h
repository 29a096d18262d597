#pragma once

// One machine-readable line per figure, which scripts/bench gathers into its table:
// the figure, the peer it is compared with (measured in the same run) and the goal.
// Each benchmark also prints its own readable lines.
//
//   #figure <what> <unit> <ours> <peer name> <peer figure> <goal>
//
// The goal is empty (none), a number N (met when ours <= N) or "xR" (met when ours is at
// most R times the peer's figure; with a peer figure of 0, when ours is 0 too).

#include <cstdio>

namespace benchreport {

// `peerName` empty: a figure without a peer.
inline void figure(const char *what, const char *unit, double ours, const char *peerName = "", double peer = 0,
                   const char *goal = "")
{
    std::printf("#figure\t%s\t%s\t%.2f\t%s\t%.2f\t%s\n", what, unit, ours, peerName, peer, goal);
    std::fflush(stdout);
}

// A figure with a goal and no peer.
inline void goal(const char *what, const char *unit, double ours, const char *goal)
{
    figure(what, unit, ours, "", 0, goal);
}

} // namespace benchreport
