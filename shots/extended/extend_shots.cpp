#include "shots/extended/extend_shots.hpp"

#include <algorithm>
#include <set>

namespace shots::extended {

ExtendedShots extendShots(const std::vector<ShotRecord>& shots,
                          const std::vector<ShotRecord>& cutShots,
                          const std::vector<FrameSignature>& frames, int frameCount,
                          const std::vector<std::string>& off) {
    std::set<int> cutEnds;
    for (std::size_t i = 0; i + 1 < cutShots.size(); ++i) cutEnds.insert(cutShots[i].last);
    Boundaries b;
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        if (cutEnds.count(shots[i].last) != 0)
            b.addCut(shots[i].last);
        else
            b.addGradual(shots[i].last);
    }
    std::unique_ptr<BoundaryEvidence> evidence[] = {makeFlashVeto(), makeFadeDips(),
                                                    makeQuickCuts(), makeStrideTransitions()};
    for (const auto& e : evidence)
        if (std::find(off.begin(), off.end(), e->name()) == off.end()) e->apply(frames, b);

    std::vector<int> all = b.cuts;
    all.insert(all.end(), b.gradual.begin(), b.gradual.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    all.erase(std::remove_if(all.begin(), all.end(),
                             [frameCount](int last) { return last < 1 || last >= frameCount; }),
              all.end());
    std::vector<int> cuts = b.cuts;
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                              [frameCount](int last) { return last < 1 || last >= frameCount; }),
               cuts.end());
    // A decision stands for a boundary that is in the list, or for a cut
    // taken away that is not.
    std::vector<EvidenceDecision> decisions;
    std::vector<GradualTransition> transitions;
    for (EvidenceDecision& d : b.decisions) {
        const bool listed = std::binary_search(all.begin(), all.end(), d.boundary);
        if (listed != d.placed) continue;
        if (d.placed && d.gradual) transitions.push_back({d.boundary, d.spanFirst, d.spanLast});
        decisions.push_back(std::move(d));
    }
    auto byBoundary = [](const auto& x, const auto& y) { return x.boundary < y.boundary; };
    std::stable_sort(decisions.begin(), decisions.end(), byBoundary);
    std::stable_sort(transitions.begin(), transitions.end(), byBoundary);
    all.push_back(frameCount);
    cuts.push_back(frameCount);
    return {shotsEndingAt(all), shotsEndingAt(cuts), std::move(transitions), std::move(decisions)};
}

}  // namespace shots::extended
