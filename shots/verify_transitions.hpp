#pragma once
#include <optional>
#include <vector>

#include "shots/shot_decisions.hpp"
#include "shots/shot_record.hpp"
#include "shots/transition_profile.hpp"

namespace shots {

// What the verification asks of the video, so that the decision rules can be
// run on the real video or on a stand-in.
class TransitionEvidence {
public:
    virtual ~TransitionEvidence() = default;
    // monotonicPointFraction over the frames [first, end).
    virtual float monotonicPointFraction(int first, int end) = 0;
    // hasInclinedSliceLine over the frames [first, end).
    virtual bool hasInclinedSliceLine(int first, int end) = 0;
    // Similarity S of the frames at 0-based positions a and b: |histogram
    // agreement| x mean match ratio; empty when either frame is not delivered.
    virtual std::optional<float> endFrameSimilarity(int a, int b) = 0;
};

// Confirms or clears record `index` of the profile when it is a gradual
// candidate; any other record is left as it is. The decision depends on
// nothing but the record, its index, the cuts and the evidence. With
// `decision`, what was measured and decided is written there.
void verifyGradualCandidate(TransitionProfile& record, int index,
                            const std::vector<ShotRecord>& cutShots, TransitionEvidence& evidence,
                            float scoreThreshold, float similarityThreshold,
                            GradualDecision* decision = nullptr);

// Confirms or clears every gradual candidate of the profile. Candidates within
// 11 frames of a cut are left alone; a rejected one gets score 0 and span -1.
// With `decisions`, one entry per candidate is appended to its graduals.
void verifyGradualTransitions(std::vector<TransitionProfile>& profile,
                              const std::vector<ShotRecord>& cutShots,
                              TransitionEvidence& evidence, float scoreThreshold,
                              float similarityThreshold, ShotDecisions* decisions = nullptr);

}  // namespace shots
