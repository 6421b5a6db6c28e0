#pragma once
// Ground-truth files: one JSON file per video listing its true shot
// boundaries (see README, "Scoring against ground truth").
#include <string>
#include <vector>

namespace score {

enum class Kind { Cut, Gradual, Unknown };

struct TrueBoundary {
    Kind kind = Kind::Cut;
    int frame = 0;  // cut: last frame of the earlier shot
    int start = 0;  // gradual: first and last mixed frame
    int end = 0;
    bool uncertain = false;  // a matter of convention: neither found nor missed
    // The kind of case it is, for the per-class table ("cut" or "gradual"
    // unless the file names one: "dip", "jump", "similar", ...).
    std::string cls;
};

// A stretch of frames where no boundary belongs (a flash, a camera or an
// object moving, ...): a false boundary there counts against its class.
struct Negative {
    std::string cls;
    int first = 0;
    int last = 0;
};

struct GroundTruth {
    std::string video;  // file name of the video, beside the truth file
    int frames = 0;
    std::vector<TrueBoundary> boundaries;
    std::vector<Negative> negatives;  // from the optional "negatives" list
};

// Parses one ground-truth document; throws std::runtime_error naming what is
// wrong (`where` names the file in the message).
GroundTruth parseGroundTruth(const std::string& text, const std::string& where);
GroundTruth readGroundTruth(const std::string& path);

}  // namespace score
