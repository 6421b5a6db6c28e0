#pragma once
// The spans of the gradual boundaries once the extended evidence has had its
// say over the frame-to-frame method's list.
#include <vector>

#include "shots/cut_selection.hpp"
#include "shots/shot_record.hpp"

namespace shots::extended {

// The transitions of the final list `shots`: of the frame-to-frame method's
// verified ones, those whose boundary is still one and that the evidence did
// not place again; then the evidence's own (`placed`), whose span is the one
// every output shows where it placed a boundary again (one span per
// boundary). Sorted by boundary, the verified first where two share one.
std::vector<GradualTransition> reconcileTransitions(const std::vector<GradualTransition>& verified,
                                                    const std::vector<ShotRecord>& shots,
                                                    const std::vector<GradualTransition>& placed);

}  // namespace shots::extended
