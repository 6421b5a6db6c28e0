#pragma once
// The extended method after the pass: the frame-to-frame method's boundaries
// with the evidence of the frame signatures applied.
#include <string>
#include <vector>

#include "shots/extended/evidence.hpp"
#include "shots/extended/frame_signature.hpp"
#include "shots/cut_selection.hpp"
#include "shots/shot_decisions.hpp"
#include "shots/shot_record.hpp"

namespace shots::extended {

struct ExtendedShots {
    std::vector<ShotRecord> shots;     // the final list, covering 1 ... frameCount
    std::vector<ShotRecord> cutShots;  // shots ending at the cuts alone (and at frameCount)
    // The gradual boundaries the evidence placed, with the frames they fill.
    std::vector<GradualTransition> transitions;
    // What the evidence placed or took away and why, for the boundaries of
    // `shots` (and the cuts it took away), in boundary order.
    std::vector<EvidenceDecision> decisions;
};

// `shots` and `cutShots` are the frame-to-frame method's final list and cut
// list. Evidence whose name is in `off` is left out (to measure what each
// contributes).
ExtendedShots extendShots(const std::vector<ShotRecord>& shots,
                          const std::vector<ShotRecord>& cutShots,
                          const std::vector<FrameSignature>& frames, int frameCount,
                          const std::vector<std::string>& off = {});

}  // namespace shots::extended
