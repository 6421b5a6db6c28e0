// Boundaries a few frames apart, each supported on its own: a transition
// starting a few frames after a cut, a fade ending a few frames before a
// cut, two transitions a few frames apart; and a jump in a slow pan. Each
// case fails with its evidence (succession, slowjumps) left out, as it did
// before the evidence existed.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shots/extended/extend_shots.hpp"
#include "shots/extended/frame_signature.hpp"
#include "support/panorama.hpp"

namespace {

using shots::extended::FrameSignature;

const cv::Size kSize{160, 120};

// A picture larger than the frame, to pan across.
cv::Mat panorama(int seed) { return fixtures::panorama(kSize, 5, seed); }

enum class Mix { Cut, Wipe, Fade };

// A shot panning across its own picture at `speed` pixels a frame.
struct Piece {
    int frames;
    int speed;
};

// How a piece joins the next: a cut, or `frames` mixed frames.
struct Join {
    Mix mix;
    int frames;
};

std::vector<cv::Mat> edit(const std::vector<Piece>& pieces, const std::vector<Join>& joins) {
    std::vector<cv::Mat> canvases;
    for (std::size_t s = 0; s < pieces.size(); ++s) canvases.push_back(panorama(50 + int(s)));
    // Frame t of piece s (t may run before its first frame or past its
    // last, into a transition).
    auto content = [&](std::size_t s, int t) {
        return canvases[s](cv::Rect(200 + pieces[s].speed * t, 40, kSize.width, kSize.height)).clone();
    };
    std::vector<cv::Mat> out;
    for (std::size_t s = 0; s < pieces.size(); ++s) {
        for (int t = 0; t < pieces[s].frames; ++t) out.push_back(content(s, t));
        if (s + 1 == pieces.size()) break;
        const Join join = joins[s];
        for (int k = 1; k <= join.frames; ++k) {
            const cv::Mat a = content(s, pieces[s].frames + k - 1), b = content(s + 1, k - join.frames - 1);
            const double alpha = double(k) / (join.frames + 1);
            cv::Mat m = a.clone();
            if (join.mix == Mix::Fade) cv::addWeighted(a, 1.0 - alpha, b, alpha, 0.0, m);
            if (join.mix == Mix::Wipe) {
                const cv::Rect left(0, 0, int(alpha * kSize.width), kSize.height);
                b(left).copyTo(m(left));
            }
            out.push_back(m);
        }
    }
    return out;
}

struct Span {
    int first, last;  // one boundary expected in first ... last (from 1)
};

struct Case {
    std::string name;
    std::vector<cv::Mat> frames;
    std::vector<int> cuts, gradual;  // what the frame-to-frame method kept
    std::vector<Span> expected;
    std::string evidence = "succession";  // without it, the old result
};

// Boundaries (last frames of earlier shots, from 1) the extended method
// leaves, with the evidence named in `off` left out.
std::vector<int> boundaries(const Case& c, const std::vector<std::string>& off) {
    std::vector<FrameSignature> signatures;
    for (const cv::Mat& f : c.frames) signatures.push_back(shots::extended::signFrame(f));
    const int n = static_cast<int>(c.frames.size());
    std::vector<int> all = c.cuts, cuts = c.cuts;
    all.insert(all.end(), c.gradual.begin(), c.gradual.end());
    std::sort(all.begin(), all.end());
    all.push_back(n);
    cuts.push_back(n);
    const auto ext = shots::extended::extendShots(shots::shotsEndingAt(all), shots::shotsEndingAt(cuts),
                                                  signatures, n, off);
    std::vector<int> lasts;
    for (std::size_t i = 0; i + 1 < ext.shots.size(); ++i) lasts.push_back(ext.shots[i].last);
    return lasts;
}

bool matches(const std::vector<int>& found, const std::vector<Span>& expected) {
    if (found.size() != expected.size()) return false;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i] < expected[i].first || found[i] > expected[i].last) return false;
    return true;
}

// Frames from 1: a piece of F frames after frame P fills P + 1 ... P + F;
// the mixed frames of a join follow the earlier piece.
std::vector<Case> cases() {
    std::vector<Case> all;
    // A still shot, a cut, 6 frames of a shot panning fast, and a wipe (47-58)
    // into a still shot: the panning side moves faster than half the wipe's
    // rate, but not along it.
    all.push_back({"wipe_six_frames_after_a_cut_from_a_moving_shot",
                   edit({{40, 0}, {6, 7}, {40, 0}}, {{Mix::Cut, 0}, {Mix::Wipe, 12}}),
                   {40},
                   {},
                   {{40, 40}, {45, 60}}});
    // A cross-fade (41-52) into a panning shot the frame-to-frame method cut
    // away from 6 frames later (58): its merge dropped the fade, and the 6
    // frames before the cut are fewer than the still stretch a window wants.
    all.push_back({"fade_six_frames_before_a_cut",
                   edit({{40, 0}, {6, 7}, {40, 0}}, {{Mix::Fade, 12}, {Mix::Cut, 0}}),
                   {58},
                   {},
                   {{39, 54}, {58, 58}}});
    // A wipe (41-52) and, 8 frames after it, a cross-fade (61-68) whose
    // boundary the frame-to-frame method placed early in it (62): the wipe
    // lies past the still frames beside it, a change of its own.
    all.push_back({"wipe_eight_frames_before_a_found_cross_fade",
                   edit({{40, 0}, {8, 0}, {40, 0}}, {{Mix::Wipe, 12}, {Mix::Fade, 8}}),
                   {},
                   {62},
                   {{39, 54}, {59, 70}}});
    {
        // A slow pan (1 pixel a frame) with grain of its own on every frame,
        // from which 20 frames are left out after frame 40: the grain makes
        // every pair differ about as much as the jump's neighbours, but the
        // jump moves the picture more than 8 frames of the pan do.
        const cv::Mat canvas = panorama(60);
        std::vector<cv::Mat> f;
        cv::RNG rng(11);
        for (int t = 0; t < 80; ++t) {
            cv::Mat m = canvas(cv::Rect(100 + t + (t >= 40 ? 20 : 0), 60, kSize.width, kSize.height)).clone();
            cv::Mat grain(kSize, CV_8UC3);
            rng.fill(grain, cv::RNG::UNIFORM, 0, 24);
            m += grain;
            f.push_back(m);
        }
        all.push_back({"slow_pan_with_twenty_frames_left_out", f, {}, {}, {{40, 40}}, "slowjumps"});
    }
    return all;
}

TEST(ExtendedSuccession, BoundariesAFewFramesApartAreEachFound) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<int> found = boundaries(c, {});
        EXPECT_TRUE(matches(found, c.expected)) << ::testing::PrintToString(found);
        // Without the evidence one boundary is lost.
        const std::vector<int> without = boundaries(c, {c.evidence});
        EXPECT_FALSE(matches(without, c.expected)) << ::testing::PrintToString(without);
    }
}

}  // namespace
