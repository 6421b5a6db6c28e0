#pragma once
// Matches found boundaries with true ones and counts them by kind.
#include <map>
#include <string>
#include <vector>

#include "score/detections.hpp"
#include "score/ground_truth.hpp"

namespace score {

// A cut is found by a detection within kCutReach frames of its frame; a
// gradual transition by one in start - kCutReach ... end + kCutReach.
constexpr int kReach = 2;

struct Counts {
    int truePositives = 0;
    int falsePositives = 0;
    int falseNegatives = 0;

    Counts& operator+=(const Counts& o) {
        truePositives += o.truePositives;
        falsePositives += o.falsePositives;
        falseNegatives += o.falseNegatives;
        return *this;
    }
    double precision() const;  // 1 when nothing was detected
    double recall() const;     // 1 when there was nothing to find
    double f1() const;
};

struct Score {
    Counts cuts, gradual, all;
    // By class: a true boundary counts for its class; a false one for the
    // class of the negative it falls in, else for the nearest true
    // boundary's class.
    std::map<std::string, Counts> classes;
    // False boundaries inside each class of negative stretch.
    std::map<std::string, int> negativeHits;
    std::vector<int> missed;  // index into the truth's boundaries
    std::vector<int> extra;   // index into the detections
};

// Each true boundary and each detection is used at most once, closest pairs
// first (distance 0 anywhere inside a gradual span). A matched pair counts
// for the true boundary's kind. A left-over detection counts against its own
// kind; one of unknown kind (from a shot list) against the kind of the
// nearest true boundary, cut when there is none. Detections matched with an
// uncertain boundary, and uncertain boundaries left over, count nowhere.
Score scoreVideo(const std::vector<TrueBoundary>& truth, const std::vector<Detection>& found,
                 const std::vector<Negative>& negatives = {});

}  // namespace score
