#pragma once
// The extended method after the pass: the frame-to-frame method's boundaries
// with the evidence of the frame signatures applied.
#include <memory>
#include <string>
#include <vector>

#include "shots/extended/boundary_evidence.hpp"
#include "shots/extended/decision_record.hpp"
#include "shots/extended/frame_signature.hpp"
#include "shots/frame_similarity.hpp"
#include "shots/shot_record.hpp"
#include "video/frame_source.hpp"

namespace shots::extended {

struct ExtendedShots {
    std::vector<ShotRecord> shots;     // the final list, covering 1 ... frameCount
    std::vector<ShotRecord> cutShots;  // shots ending at the cuts alone (and at frameCount)
    // Why each boundary is there or not: the frame-to-frame method's
    // boundaries as they came in, then every evidence's decisions in the
    // order taken. A boundary of the final list is the last note placing it.
    std::vector<EvidenceNote> notes;
};

// `shots` and `cutShots` are the frame-to-frame method's final list and cut
// list. Evidence whose name is in `off` is left out (to measure what each
// contributes). With `record`, what each evidence changed and why is
// recorded there. Up to `threads` threads (the calling one among them) share
// the work; the result is the same for any number. `pairs` are the pass's
// comparisons of consecutive frames (pair i joins frames i and i + 1, from
// 0); without them the evidence that reads their keypoint matches says
// nothing.
ExtendedShots extendShots(const std::vector<ShotRecord>& shots, const std::vector<ShotRecord>& cutShots,
                          const std::vector<FrameSignature>& frames, int frameCount,
                          const std::vector<std::string>& off = {}, EvidenceRecord* record = nullptr,
                          int threads = 1, const std::vector<FrameSimilarity>& pairs = {});

// How many boundaries the extended method finds in the video at `path`
// (reading it once more), given the frame-to-frame method's lists; -1 when
// the video cannot be read again.
int extendedBoundaries(const std::string& path, std::shared_ptr<const video::FrameIndex> index,
                       const std::vector<ShotRecord>& shots,
                       const std::vector<ShotRecord>& cutShots, int frameCount);

}  // namespace shots::extended
