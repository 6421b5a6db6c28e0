#pragma once
// The scorer's printed table: per video and in total, one row per method.
#include <ostream>
#include <string>
#include <vector>

#include "score/matching.hpp"

namespace score {

struct MethodScore {
    std::string method;
    Score score;
    bool present = true;  // false: the run left no results for this video
};

struct VideoRows {
    std::string video;
    std::vector<MethodScore> methods;
};

// Column heads, one row per (video, method), then a total per method
// (counts summed over the videos that have results).
void printTable(std::ostream& out, const std::vector<VideoRows>& videos);

// Totals over the videos by class of case, the methods in adjacent rows:
// the true boundaries of each class found, the false ones counted against
// it, and the false ones inside its negative stretches.
void printClassTable(std::ostream& out, const std::vector<VideoRows>& videos);

}  // namespace score
