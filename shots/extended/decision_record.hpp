#pragma once
// What the extended method's evidence changed in the boundaries, and why,
// for the decision record every output reads (shots/shot_decisions.hpp):
// each boundary one evidence placed or took away, told with measurements of
// the frame signatures around it, and the span of every gradual boundary it
// placed.
#include <string>
#include <vector>

#include "shots/cut_selection.hpp"
#include "shots/extended/boundary_evidence.hpp"
#include "shots/shot_decisions.hpp"

namespace shots::extended {

struct EvidenceRecord {
    std::vector<EvidenceDecision> decisions;     // in boundary order once finished
    std::vector<GradualTransition> transitions;  // the evidence's gradual boundaries
};

// The changes evidence `name` made, from `before` to `after` its turn.
void recordChanges(const std::string& name, const Boundaries& before, const Boundaries& after,
                   const std::vector<FrameSignature>& frames, EvidenceRecord& record);

// Keeps, for each boundary, the last decision if the final list agrees with
// it (`boundaries`: the final list's, ascending), and the transitions of the
// gradual boundaries it holds; sorts both by boundary.
void finishRecord(const std::vector<int>& boundaries, EvidenceRecord& record);

}  // namespace shots::extended
