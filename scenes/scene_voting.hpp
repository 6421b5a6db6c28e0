#pragma once
#include <vector>

#include "scenes/shot_linking.hpp"
#include "scenes/trial_random.hpp"

namespace scenes {

constexpr int kVotingTrials = 10000;

// The random limits of one voting trial.
struct TrialLimits {
    int window = 0;         // frames, 700 to 4999
    double threshold = 0.0; // 0 to 0.75 inclusive
};

// The limits of a trial from its two draws r1 and r2 (0 to 32767, drawn in
// that order): window 700 + floor(4300 r1 / 32768), threshold
// r2 / 32767 * 0.75.
TrialLimits trialLimits(int r1, int r2);

// votes[s] = the number of trials, out of `trials` whose limits are drawn
// one trial after the other from a fresh generator, in which record s started a group (findGroupStarts would list
// it). One entry per record.
std::vector<int> countGroupStartVotes(const LinkStaircases& links, int trials);

// Whether record m (m >= 2) starts a scene, from the votes of m and the two
// records before it.
bool startsScene(const std::vector<int>& votes, int m);

// The records 2 to n - 2 that start a scene, in increasing order (n = number
// of votes). Record 1 never starts one, nor does the end record n - 1.
std::vector<int> findSceneStarts(const std::vector<int>& votes);

}  // namespace scenes
