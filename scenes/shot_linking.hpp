#pragma once
#include <cstddef>
#include <vector>

#include "keyframes/keyframe_histograms.hpp"
#include "scenes/shot_table.hpp"

namespace scenes {

// Two records a < b may be linked in a voting trial when their gap is within
// the trial's window, below this many frames, and their keyframe distance is
// below the trial's threshold. A link puts every record from a to b into one
// group; a group starts at each record s that no link spans (a < s <= b).
constexpr float kNeverLinkedGap = 4300.0f;

// One step of a record's staircase: some pair spanning the record has a gap
// of `gap` and a distance of `distance`, and no spanning pair with a gap at
// most this one has a smaller distance.
struct LinkStep {
    float gap = 0.0f;
    float distance = 0.0f;
};

// For every record s, the pairs that span it reduced to their staircase:
// gaps strictly rising, distances strictly falling. Record s is covered by a
// trial of window W and threshold T exactly when its last step with
// gap <= W has distance < T.
//
// A trial links pairs longest first and skips every pair nested inside a
// link it has accepted; that never changes which records some accepted link
// spans, since a skipped pair lies within a link that spans all of its
// records. So the covered records are those spanned by any pair that
// qualifies, which the staircases answer without visiting the pairs.
struct LinkStaircases {
    std::vector<std::size_t> begin;  // record s's steps: [begin[s], begin[s + 1])
    std::vector<LinkStep> steps;

    int recordCount() const { return begin.empty() ? 0 : static_cast<int>(begin.size()) - 1; }
};

// Examines every pair of records with a gap below kNeverLinkedGap once,
// computing its keyframe distance, and builds the staircases. The table need
// not be ordered in time. Memory is proportional to the number of such pairs
// that span one record, plus the steps kept.
LinkStaircases linkShots(const ShotTable& table, const keyframes::KeyframeHistograms& histograms);

// The records that start a group in a trial of the given window (frames) and
// threshold, in increasing order. Record 0 never does.
void findGroupStarts(const LinkStaircases& links, int window, double threshold,
                     std::vector<int>& starts);

}  // namespace scenes
