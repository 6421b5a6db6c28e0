/*
 * Merges two lists of gradual transitions into one ordered by boundary, where a placed entry
 * replaces any verified ones at the same boundary.
 */
#include "shots/extended/reconcile_transitions.hpp"

#include <algorithm>

namespace shots::extended {

std::vector<GradualTransition> reconcileTransitions(const std::vector<GradualTransition>& verified,
                                                    const std::vector<ShotRecord>& shots,
                                                    const std::vector<GradualTransition>& placed) {
    std::vector<GradualTransition> transitions;
    for (const GradualTransition& t : verified) {
        // A boundary is matched against the last frame of each shot, so a transition that no
        // longer ends one is dropped.
        const bool stillBoundary = std::any_of(shots.begin(), shots.end(),
                                               [&](const ShotRecord& s) { return s.last == t.boundary; });
        const bool placedAgain = std::any_of(placed.begin(), placed.end(), [&](const GradualTransition& e) {
            return e.boundary == t.boundary;
        });
        // With shots ending at 40 and 90, verified 40, 60, 90 and placed 90, only 40 passes.
        if (stillBoundary && !placedAgain) transitions.push_back(t);
    }
    transitions.insert(transitions.end(), placed.begin(), placed.end());
    // Placed entries were appended at the end and may precede verified ones; equal boundaries keep
    // their input order.
    std::stable_sort(
        transitions.begin(), transitions.end(),
        [](const GradualTransition& a, const GradualTransition& b) { return a.boundary < b.boundary; });
    return transitions;
}

}  // namespace shots::extended
