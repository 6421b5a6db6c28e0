#pragma once
// A direct transcription of the original grouping design, kept as the
// reference that the scene stage's linking is checked against: n x n
// matrices held as n separately allocated rows, a distance cache shared by
// all trials, pairs linked longest first with the square of every accepted
// link blocked, and group starts found from a link matrix.
#include <vector>

#include "keyframes/keyframe_histograms.hpp"
#include "scenes/shot_table.hpp"

namespace literal {

template <typename T>
using Matrix = std::vector<std::vector<T>>;

struct ShotLink {
    int a = 0;
    int b = 0;
};

// Everything one run keeps across its trials.
struct LinkingRun {
    int n = 0;
    Matrix<float> distanceCache;
    Matrix<int> blockedPairs;
    Matrix<int> linkMatrix;
    std::vector<ShotLink> links;
    std::vector<int> groupStarts;
};

// Allocates the matrices and fills the cache: 1.0 on the diagonal and for
// pairs 4300 or more frames apart, 0.0 (not yet computed) elsewhere.
LinkingRun startRun(const scenes::ShotTable& table);

// The nine-pair distance, summed in float element by element, stored in the
// cache.
float keyframeDistance(LinkingRun& run, const keyframes::KeyframeHistograms& histograms, int a,
                       int b);

// One trial's links, longest span first.
int linkShots(LinkingRun& run, const keyframes::KeyframeHistograms& histograms,
              const scenes::ShotTable& table, int window, double threshold);

// Builds the link matrix from the links and lists the group starts.
int findGroupStarts(LinkingRun& run);

// One whole trial: links, then group starts (left in run.groupStarts).
void runTrial(LinkingRun& run, const keyframes::KeyframeHistograms& histograms,
              const scenes::ShotTable& table, int window, double threshold);

// Votes over `trials` trials drawn from a fresh generator.
std::vector<int> countGroupStartVotes(const scenes::ShotTable& table,
                                      const keyframes::KeyframeHistograms& histograms,
                                      int trials);

}  // namespace literal
