#pragma once
// The shot stage's decisions told frame by frame, in words: what the
// per-frame statistics and the report both show. A pair's decision is told
// at its earlier frame, the frame a boundary there would end its shot at.
#include <map>
#include <string>

#include "shots/segment_shots.hpp"
#include "shots/shot_decisions.hpp"

namespace shotscene {

// The outcome names, as the statistics' cut and gradual columns give them.
inline constexpr const char* kPlaced = "placed";

struct FrameDecision {
    // The cut pass: "placed", "suppressed", "quiet time", "not examined" or
    // "no candidate"; empty when the similarity did not drop here.
    std::string cut;
    std::string cutReason;
    // A gradual candidate centred here: "placed", "merged away", "rejected",
    // "not merged" or "not examined"; empty when there is none.
    std::string gradual;
    std::string gradualReason;
    const shots::GradualDecision* candidate = nullptr;  // into the decisions
};

// Frame number (from 1) -> what was decided there, for every frame where
// something was. The result points into `decisions`.
std::map<int, FrameDecision> frameDecisions(const shots::ShotRun& run,
                                            const shots::ShotDecisions& decisions);

// Whether the moving average of the pair starting at `frame` is measured
// (not one of the fixed values at either end).
bool averageMeasured(const shots::ShotDecisions& decisions, int frame);

// A float as the statistics and the report print it: up to six significant
// digits.
std::string formatValue(double value);

}  // namespace shotscene
