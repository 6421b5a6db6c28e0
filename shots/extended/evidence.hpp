#pragma once
// The extended method's temporal evidence: each kind looks at the frame
// signatures in frame order and adds boundaries the frame-to-frame method
// cannot see, or removes the cuts it places on camera flashes.
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "shots/extended/frame_signature.hpp"

namespace shots::extended {

// Boundaries as the last frame (counted from 1) of the earlier shot, each
// list ascending.
struct Boundaries {
    std::vector<int> cuts;
    std::vector<int> gradual;

    // Spans (first, last frame from 1) that one transition is known to fill,
    // whether or not a boundary was added for it: nothing else goes there.
    std::vector<std::pair<int, int>> claimed;

    // Any boundary of either kind, or any claimed span, in first ... last.
    bool anyWithin(int first, int last) const;
    bool cutWithin(int first, int last) const;
    // A gradual boundary or a claimed span in first ... last.
    bool gradualWithin(int first, int last) const;
    void addCut(int last);
    void addGradual(int last);
    void claim(int first, int last) { claimed.emplace_back(first, last); }
};

class BoundaryEvidence {
public:
    virtual ~BoundaryEvidence() = default;
    // Short name, used to switch the evidence off when measuring it.
    virtual std::string name() const = 0;
    virtual void apply(const std::vector<FrameSignature>& frames, Boundaries& boundaries) const = 0;
};

// In the order they are applied: flash veto, fade dips, quick cuts, stride
// transitions.
std::unique_ptr<BoundaryEvidence> makeFlashVeto();
std::unique_ptr<BoundaryEvidence> makeFadeDips();
std::unique_ptr<BoundaryEvidence> makeQuickCuts();
std::unique_ptr<BoundaryEvidence> makeStrideTransitions();

// Longest run of frames after a change that may still return to the picture
// before it and so be a flash or a glitch, not a cut.
constexpr int kFlashFrames = 4;
// Distance below which a later frame "is" the earlier picture again (see
// returnDistance), and the pan the comparison allows for (in grid cells).
constexpr double kReturnDistance = 0.045;
// A picture in motion is allowed its frame-to-frame change for every frame
// of the gap, up to this much more.
constexpr double kMotionAllowance = 0.05;
constexpr int kPanCells = 2;

// True when one of the kFlashFrames frames after `first` (0-based: frames
// first + 1 ... ) looks like frame `before` again.
bool returnsToPicture(const std::vector<FrameSignature>& frames, int before, int first);

// True when the change between frames i and i + 1 (from 0) is the end of a
// flash: frame i + 1 looks like one of the kFlashFrames frames before i.
bool endsFlash(const std::vector<FrameSignature>& frames, int i);

// Either: the change between frames i and i + 1 is a flash or a glitch.
bool isFlash(const std::vector<FrameSignature>& frames, int i);

}  // namespace shots::extended
