// Camera flashes and one-frame glitches: the picture changes at once and
// returns within a few frames. A cut whose later frames come back to the
// frame before it, or whose next frame is the picture of just before, is no
// cut.
#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

class FlashVeto final : public BoundaryEvidence {
public:
    std::string name() const override { return "flash"; }
    void apply(const std::vector<FrameSignature>& frames, Boundaries& b) const override {
        std::vector<int> kept;
        for (int last : b.cuts) {
            // A cut ending its shot at frame `last` (from 1) lies between the
            // frames last - 1 and last counted from 0.
            const int before = last - 1;
            if (before >= 0 && before + 1 < static_cast<int>(frames.size()) &&
                isFlash(frames, before)) {
                b.note(name(), last, false, "the picture returns after a flash or a glitch",
                       {{"change", signatureDistance(frames[before], frames[before + 1])},
                        {"brightening", meanLuma(frames[before + 1]) - meanLuma(frames[before])}});
                continue;
            }
            kept.push_back(last);
        }
        b.cuts = kept;
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeFlashVeto() { return std::make_unique<FlashVeto>(); }

}  // namespace shots::extended
