#pragma once
// The extended method's temporal evidence: each kind looks at the frame
// signatures in frame order and adds boundaries the frame-to-frame method
// cannot see, or removes the cuts it places on camera flashes.
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "shots/extended/frame_signature.hpp"
#include "shots/frame_similarity.hpp"

namespace shots::extended {

// Why one evidence placed, kept, dropped or passed over a boundary: the
// evidence's name, what it decided, and the measurements it decided on.
struct EvidenceNote {
    // "flash", "dips", "cuts", "structure", "steps", "exposure", "stride", or "frame-to-frame"
    std::string evidence;
    int boundary = 0;      // last frame (from 1) of the earlier shot
    bool placed = false;   // false: dropped, or a candidate rejected
    std::string why;
    std::vector<std::pair<std::string, double>> values;
};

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
    // Removes every boundary of either kind in first ... last.
    void removeWithin(int first, int last);

    // What each evidence decided, in the order it decided it.
    std::vector<EvidenceNote> notes;
    void note(std::string evidence, int boundary, bool placed, std::string why,
              std::vector<std::pair<std::string, double>> values = {}) {
        notes.push_back({std::move(evidence), boundary, placed, std::move(why), std::move(values)});
    }
};

class BoundaryEvidence {
public:
    virtual ~BoundaryEvidence() = default;
    // Short name, used to switch the evidence off when measuring it.
    virtual std::string name() const = 0;
    virtual void apply(const std::vector<FrameSignature>& frames, Boundaries& boundaries) const = 0;
};

// In the order they are applied: flash veto, gradual placement, fade dips,
// quick cuts, structure cuts, take steps, exposure steps, stride transitions.
std::unique_ptr<BoundaryEvidence> makeFlashVeto();
std::unique_ptr<BoundaryEvidence> makeGradualPlacement();
std::unique_ptr<BoundaryEvidence> makeFadeDips();
std::unique_ptr<BoundaryEvidence> makeQuickCuts();
// Cuts where the picture's keypoints stop matching (`pairs`: the pass's
// comparisons of consecutive frames) though colour and layout stay alike.
std::unique_ptr<BoundaryEvidence> makeStructureCuts(const std::vector<FrameSimilarity>& pairs);
// Drops cuts that are one of their take's own steps (a slowed take holding
// each picture a few frames, a take changing every frame), where the
// keypoints across the cut (`pairs`, when given) match as across those steps.
std::unique_ptr<BoundaryEvidence> makeTakeSteps(const std::vector<FrameSimilarity>& pairs);
// A pair of frames this alike repeats one picture (a frame-rate conversion
// or a slowed take repeats frames); measures of a take's motion pass over up
// to kRepeatReach such pairs to the next new picture.
constexpr double kRepeatedPair = 0.001;
constexpr int kRepeatReach = 6;

// Whether a picture (not a plain field) repeats between frames first and
// last (from 0): a transition mixes a new frame every frame, a slowed take
// shows one picture twice.
bool repeatsPicture(const std::vector<FrameSignature>& frames, int first, int last);

// Drops cuts that a change of exposure explains.
std::unique_ptr<BoundaryEvidence> makeExposureSteps();
// Whether b is a's picture under other exposure, in place: one gain (within
// the bounds a camera's exposure keeps) and one offset, or a rising tone
// curve of the luma, leave at most a small share of their difference
// `change`.
bool exposureExplains(const FrameSignature& a, const FrameSignature& b, double change);
// The stride evidence scans its window lengths on up to `threads` threads.
std::unique_ptr<BoundaryEvidence> makeStrideTransitions(int threads = 1);
// Jump cuts in slow motion: one pair changing more than the take does over
// several frames on either side.
std::unique_ptr<BoundaryEvidence> makeSlowJumps();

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

// The distance under which frame `later` is frame `earlier` again: the
// return distance, plus what the picture's own motion carries it over the
// gap.
double returnDistance(const std::vector<FrameSignature>& frames, int earlier, int later);

// True when one of the kFlashFrames frames after `first` (0-based: frames
// first + 1 ... ) looks like frame `before` again.
// `within` caps the distance that counts as the picture again (a small
// change returns only to well within its own size).
bool returnsToPicture(const std::vector<FrameSignature>& frames, int before, int first,
                      double within = 1.0);

// True when the change between frames i and i + 1 (from 0) is the end of a
// flash: frame i + 1 looks like one of the kFlashFrames frames before i.
bool endsFlash(const std::vector<FrameSignature>& frames, int i, double within = 1.0);

// A flash that lights the picture (a photographer's flash and its
// afterglow, a muzzle flash) lasts until the picture returns, up to
// kLitFlashFrames frames: every frame until then is brighter than the
// picture before it, the first one clearly so. What moved while the light
// lasted may have moved on: from kLitMovedFrames frames on, once the light
// has gone, the picture with one region changed is the picture back.
constexpr int kLitFlashFrames = 10;
constexpr int kLitMovedFrames = 3;
// The first frame's lift, and shares of it lost by the frame before and
// left at most.
constexpr double kMovedLift = 40.0;  // mean brightness, 0 to 255
constexpr double kFadedLift = 0.3;
constexpr double kGoneLift = 0.4;
constexpr double kFlashLift = 12.0;  // mean brightness, 0 to 255
constexpr double kGlowLift = 1.5;

// The frame (from 0) where the picture of frame i is back after a lit
// flash that starts with the change between frames i and i + 1; -1 when
// that change starts none.
int litFlashReturn(const std::vector<FrameSignature>& frames, int i);

// Either: the change between frames i and i + 1 is a flash or a glitch, or
// lies inside a lit flash (its onset, its afterglow or its end).
bool isFlash(const std::vector<FrameSignature>& frames, int i, double within = 1.0);

// Whether b shows a's picture, where the camera's motion carried it, with
// one region of it changed (a hand, an object, a shadow moved).
bool oneRegionChanged(const FrameSignature& a, const FrameSignature& b);

// Why the change between frames s and e (from 0, w apart, with `still`
// frames compared on either side, ends apart by `ends` and the picture
// around changing by `outside`) is motion inside one shot, not a
// transition; nothing when it may be a transition.
std::optional<std::string> motionInsideShot(const std::vector<FrameSignature>& frames, int s, int e,
                                            int w, int still, double ends, double outside);

}  // namespace shots::extended
