// Motion inside one shot, told apart from a transition between frames s and
// e (from 0): something passing in front of the camera (the picture comes
// back once it has gone), or a hand, an object or a shadow moving over a
// picture that otherwise stays (the ends show the same content at the same
// places or next to them). A transition neither comes back nor leaves most
// of the picture in place.
#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// Shake allowed for when a later frame is compared with the first end.
constexpr int kShakeCells = 1;
// The camera's motion between the ends allowed for, in cells.
constexpr int kCameraCells = 4;
// A frame after the window this much closer to the first end than the
// second end is (share of the ends' difference) is the first picture back.
constexpr double kComeBackShare = 0.4;
// Ends sharing this share of their cells (within kSharedTolerance, up to
// kSharedReach cells away), with the picture around the window changing by
// kMovingShare of the ends' difference or more, show motion in one shot.
constexpr double kMinShared = 0.6;
constexpr int kSharedReach = 1;
constexpr int kSharedTolerance = 12;
constexpr double kMovingShare = 0.2;
// Ends sharing kLocalShared of their cells whose changed cells fit in a
// rectangle of kLocalSpread of the picture: one thing moved (a hand, an
// object, a shadow), the picture stayed.
constexpr double kLocalShared = 0.5;
constexpr double kLocalSpread = 0.45;

// Ends sharing `shared` of their cells under `shift`: one region changed?
bool oneRegionUnder(const FrameSignature& a, const FrameSignature& b, Shift shift, double shared) {
    return shared >= kLocalShared &&
           changedSpread(a, b, kSharedReach, kSharedTolerance, shift) <= kLocalSpread;
}

}  // namespace

bool oneRegionChanged(const FrameSignature& a, const FrameSignature& b) {
    // Compared where the camera's own motion carried the picture.
    const Shift shift = bestShift(a, b, kCameraCells);
    return oneRegionUnder(a, b, shift, sharedShare(a, b, kSharedReach, kSharedTolerance, shift));
}

std::optional<std::string> motionInsideShot(const std::vector<FrameSignature>& f, int s, int e,
                                            int w, int still, double ends, double outside) {
    const int n = static_cast<int>(f.size());
    for (int k = e + 1; k <= e + w + still && k < n; ++k)
        if (f[k].valid && shiftedDistance(f[s], f[k], kShakeCells) < kComeBackShare * ends)
            return "the picture comes back: something passed in front of the camera";
    // Compared where the camera's own motion carried the picture.
    const Shift shift = bestShift(f[s], f[e], kCameraCells);
    const double shared = sharedShare(f[s], f[e], kSharedReach, kSharedTolerance, shift);
    if (oneRegionUnder(f[s], f[e], shift, shared))
        return "what changed is one region of a picture that otherwise stays";
    if (shared >= kMinShared && outside >= kMovingShare * ends)
        return "the ends share most of their content and the picture moves around them";
    return std::nullopt;
}


}  // namespace shots::extended
