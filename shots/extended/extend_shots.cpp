/*
 * Turns the frame-to-frame method's lists into the extended method's by handing one set of
 * boundaries to a fixed sequence of evidence. Each evidence works on what the ones before it left,
 * including their claimed spans, so the order of the table is part of the result. The boundaries
 * that remain are cleaned up and turned back into two lists of shots, one ending at every boundary
 * and one at the cuts alone.
 */
#include "shots/extended/extend_shots.hpp"

#include <algorithm>
#include <set>

#include "shots/extended/window_scan.hpp"

namespace shots::extended {

ExtendedShots extendShots(const std::vector<ShotRecord>& shots, const std::vector<ShotRecord>& cutShots,
                          const std::vector<FrameSignature>& frames, int frameCount,
                          const std::vector<std::string>& off, EvidenceRecord* record, int threads,
                          const std::vector<FrameSimilarity>& pairs) {
    std::set<int> cutEnds;
    // The last shot ends with the video and not at a boundary, so both loops leave it out. Writing
    // i + 1 < size() also keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < cutShots.size(); ++i) cutEnds.insert(cutShots[i].last);
    Boundaries b;
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        const bool cut = cutEnds.count(shots[i].last) != 0;
        if (cut)
            b.addCut(shots[i].last);
        else
            b.addGradual(shots[i].last);
        b.note("frame-to-frame", shots[i].last, true, cut ? "a cut" : "a gradual transition");
    }
    // The stride and succession evidence judge the windows of one scan.
    const auto windows = std::make_shared<WindowScan>(threads);
    // One evidence a line, in the order applied.
    // clang-format off
    std::unique_ptr<BoundaryEvidence> evidence[] = {makeFlashVeto(),
                                                    makeGradualPlacement(),
                                                    makeFadeDips(),
                                                    makeQuickCuts(),
                                                    makeStructureCuts(pairs),
                                                    makeTakeSteps(pairs),
                                                    makeExposureSteps(),
                                                    makeStrideTransitions(windows),
                                                    makeSuccessionTransitions(windows),
                                                    makeSlowJumps()};
    // clang-format on
    for (const auto& e : evidence) {
        if (std::find(off.begin(), off.end(), e->name()) != off.end()) continue;
        // A copy, because apply edits b in place and recordChanges compares the two states.
        const Boundaries before = b;
        e->apply(frames, b);
        if (record != nullptr) recordChanges(e->name(), before, b, frames, *record);
    }

    std::vector<int> all = b.cuts;
    all.insert(all.end(), b.gradual.begin(), b.gradual.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // A boundary needs a frame on either side: with 100 frames, ends at 0, 40, 40 and 100 come
    // down to 40 alone.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [frameCount](int last) { return last < 1 || last >= frameCount; }),
              all.end());
    std::vector<int> cuts = b.cuts;
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                              [frameCount](int last) { return last < 1 || last >= frameCount; }),
               cuts.end());
    // Runs before frameCount is appended, since the end of the video is no boundary to decide on.
    if (record != nullptr) finishRecord(all, *record);
    all.push_back(frameCount);
    cuts.push_back(frameCount);
    return {shotsEndingAt(all), shotsEndingAt(cuts), std::move(b.notes)};
}

}  // namespace shots::extended
