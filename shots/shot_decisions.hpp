#pragma once
// What the shot stage decided, and why, at every spot that looked like a
// boundary: filled only when a caller asks for it (ShotOptions::decisions),
// for the per-frame statistics and the report. Recording it changes no
// decision. Pair indices as everywhere in the stage: pair i joins the frames
// numbered i + 1 and i + 2.
#include <optional>
#include <string>
#include <vector>

namespace shots {

// The cut pass at one pair whose similarity dropped.
enum class CutVerdict {
    Placed,       // a cut ends its shot at the pair's earlier frame
    Momentary,    // dropped: the frames on either side of the drop still match
    Context,      // dropped: the pairs just before were already dissimilar
    QuietTime,    // a drop inside the quiet time after a cut: never examined
    OutsideScan,  // a drop at the first pair or at the last two: never examined
    NoMatches,    // no good match in this pair nor in the next: no candidate
};

struct CutDecision {
    int pair = 0;
    CutVerdict verdict = CutVerdict::Placed;
    // Momentary: the suppressedCuts entry that dropped it; QuietTime: the
    // pair of the cut whose quiet time it lies in; otherwise -1.
    int related = -1;
};

// The frame loop's re-check of a drop: at pair `pair` the frame before the
// drop was compared with this pair's later frame.
struct Recheck {
    int pair = 0;
    float similarity = 0.0f;
};

// How the verification left one gradual candidate.
enum class GradualVerdict {
    BelowScore,      // score under the examination threshold: left alone
    NearCut,         // too near a cut: left alone
    ReversedSpan,    // its span ends before it starts: left alone
    NoSteadyChange,  // rejected: neither check found a transition
    SimilarEnds,     // rejected: the frames at its two ends are alike
    Confirmed,       // confirmed: the end frames differ
    Unverified,      // a check passed but an end frame was not delivered: stands
};

struct GradualDecision {
    int pair = 0;
    float score = 0.0f;
    // The span as the valley search found it and as the verification left
    // it (the slice search may move it), 0-based frame positions.
    int start = 0;
    int end = 0;
    int verifiedStart = 0;
    int verifiedEnd = 0;
    GradualVerdict verdict = GradualVerdict::BelowScore;
    int nearCut = -1;  // NearCut: last frame of the cut shot it is near
    // Steady brightness change: the highest fraction measured and the first
    // frame of its window; empty when the check did not run.
    std::optional<float> monotonic;
    int monotonicStart = 0;
    bool sliceSearched = false;
    int sliceWindows = 0;                 // 20-frame windows tried
    std::optional<int> sliceWindow;       // first frame of the window that held a line
    std::optional<float> endSimilarity;   // empty when not measured
};

// How the merge treated a candidate still standing after the verification.
enum class MergeVerdict {
    Placed,        // a boundary at the candidate's earlier frame
    NearBoundary,  // within reach of a boundary already listed
    NotAboveScore, // its score is not above the merge threshold
};

struct MergeDecision {
    int pair = 0;
    MergeVerdict verdict = MergeVerdict::Placed;
    int boundary = -1;  // NearBoundary: the listed boundary (a shot's last frame)
};

// A boundary the extended method's evidence placed or took away, and why.
struct EvidenceDecision {
    int boundary = 0;      // last frame (from 1) of the shot the boundary ends
    bool gradual = false;  // a gradual transition; else a cut
    bool placed = true;    // false: a cut of the frame-to-frame method taken away
    std::string evidence;  // the evidence's name (flash, dips, cuts, stride)
    std::string reason;    // in words, with its values and thresholds
    // A placed gradual transition: the frames (from 1) it fills.
    int spanFirst = 0;
    int spanLast = 0;
};

struct ShotDecisions {
    // The constants the decisions were made with.
    float cutThreshold = 0.0f;
    double contextThreshold = 0.0;
    int contextPairs = 0;
    int quietPairs = 0;
    float recheckThreshold = 0.0f;
    float scoreThreshold = 0.0f;
    double checkAcceptance = 0.0;
    double strongScore = 0.0;
    float similarityThreshold = 0.0f;
    int cutDistance = 0;
    int boundaryReach = 0;
    // Pairs whose moving average is measured (the ends get fixed values);
    // first > last when none is.
    int averageFirst = 0;
    int averageLast = -1;

    std::vector<Recheck> rechecks;          // in pair order
    std::vector<CutDecision> cuts;          // in pair order
    std::vector<GradualDecision> graduals;  // in pair order
    std::vector<MergeDecision> merges;      // in pair order
    // The extended method: what its evidence changed in the list above
    // (empty for the frame-to-frame method), in boundary order.
    std::vector<EvidenceDecision> evidence;
};

}  // namespace shots
