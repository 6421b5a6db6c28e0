// The extended method's evidence on synthetic frame sequences: what it must
// add to the frame-to-frame method's boundaries and what it must not.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shots/extended/extend_shots.hpp"
#include "shots/extended/frame_signature.hpp"
#include "support/fixtures.hpp"
#include "support/panorama.hpp"

namespace {

using shots::extended::FrameSignature;
using shots::extended::signFrame;

const cv::Size kSize{160, 120};

// A picture larger than the frame, for pans across it.
cv::Mat panorama(int seed) { return fixtures::panorama(kSize, 4, seed); }

cv::Mat plain(double level) { return cv::Mat(kSize, CV_8UC3, cv::Scalar::all(level)); }

// Boundaries (last frames of earlier shots, from 1) the extended method
// leaves when the frame-to-frame method found `cuts` and `gradual`.
std::vector<int> boundaries(const std::vector<cv::Mat>& frames, std::vector<int> cuts = {},
                            std::vector<int> gradual = {}) {
    std::vector<FrameSignature> signatures;
    for (const cv::Mat& f : frames) signatures.push_back(signFrame(f));
    const int n = static_cast<int>(frames.size());
    std::vector<int> all = cuts;
    all.insert(all.end(), gradual.begin(), gradual.end());
    std::sort(all.begin(), all.end());
    all.push_back(n);
    cuts.push_back(n);
    const shots::extended::ExtendedShots ext = shots::extended::extendShots(
        shots::shotsEndingAt(all), shots::shotsEndingAt(cuts), signatures, n);
    std::vector<int> lasts;
    for (std::size_t i = 0; i + 1 < ext.shots.size(); ++i) lasts.push_back(ext.shots[i].last);
    return lasts;
}

struct Span {
    int first, last;  // one boundary expected in first ... last
};

struct Case {
    std::string name;
    std::vector<cv::Mat> frames;
    std::vector<int> cuts;  // what the frame-to-frame method found
    std::vector<Span> expected;
    std::vector<int> gradual = {};  // ... and its gradual boundaries
};

enum class Mix { Cut, Wipe, Dissolve, Fade };

struct Join {
    Mix mix = Mix::Cut;
    int frames = 0;  // mixed frames
};

// Shots panning slowly across pictures of their own, shot s joined to the
// next by joins[s] (the fixtures' patterns wrap round their canvas once, a
// jump of their own).
std::vector<cv::Mat> edited(const std::vector<int>& lengths, const std::vector<Join>& joins) {
    std::vector<cv::Mat> canvases;
    for (std::size_t s = 0; s < lengths.size(); ++s) canvases.push_back(panorama(20 + int(s)));
    auto content = [&](std::size_t s, int t) {
        return canvases[s](cv::Rect(200 + t, 40, kSize.width, kSize.height)).clone();
    };
    std::vector<cv::Mat> out;
    cv::RNG rng(5);
    cv::Mat noise(kSize, CV_32F);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        for (int t = 0; t < lengths[s]; ++t) out.push_back(content(s, t));
        if (s + 1 == lengths.size()) break;
        const Mix mix = joins[s].mix;
        const int frames = joins[s].frames;
        for (int k = 1; k <= frames; ++k) {
            const cv::Mat a = content(s, lengths[s] + k - 1), b = content(s + 1, k - frames - 1);
            const double alpha = double(k) / (frames + 1);
            cv::Mat m = a.clone();
            if (mix == Mix::Fade) cv::addWeighted(a, 1.0 - alpha, b, alpha, 0.0, m);
            if (mix == Mix::Dissolve) b.copyTo(m, noise < alpha);
            if (mix == Mix::Wipe) {
                const cv::Rect left(0, 0, int(alpha * kSize.width), kSize.height);
                b(left).copyTo(m(left));
            }
            out.push_back(m);
        }
    }
    return out;
}

// The same, every join by `mix` over `frames` mixed frames.
std::vector<cv::Mat> joined(const std::vector<int>& lengths, Mix mix = Mix::Cut, int frames = 0) {
    return edited(lengths, std::vector<Join>(lengths.size(), Join{mix, frames}));
}

std::vector<Case> cases() {
    std::vector<Case> all;
    {
        // A flash: two frames nearly white, then the same picture again.
        std::vector<cv::Mat> f = joined({60});
        for (int k : {30, 31}) f[k].convertTo(f[k], -1, 0.3, 180);
        all.push_back({"flash_of_two_frames_is_no_cut", f, {30}, {}});
    }
    {
        std::vector<cv::Mat> f = joined({60});
        cv::bitwise_not(f[30], f[30]);
        all.push_back({"one_frame_glitch_is_no_cut", f, {30}, {}});
    }
    all.push_back({"cut_five_frames_after_a_cut_is_found", joined({40, 5, 40}), {40},
                   {{40, 40}, {45, 45}}});
    all.push_back({"cut_without_any_found_before", joined({40, 40}), {}, {{39, 41}}});
    // Two boundaries a few frames apart, each with clean frames of its own:
    // a pixel dissolve (mixed frames 44 ... 55) starting 3 frames after a
    // cut the frame-to-frame method found; a cut 3 clean frames after a
    // cross-fade (mixed 41 ... 48) where it placed only the fade's boundary.
    all.push_back({"dissolve_three_frames_after_a_cut",
                   edited({40, 3, 40}, {{}, {Mix::Dissolve, 12}}),
                   {40},
                   {{40, 40}, {42, 57}}});
    all.push_back({"cut_three_clean_frames_after_a_cross_fade",
                   edited({40, 3, 40}, {{Mix::Fade, 8}, {}}),
                   {},
                   {{39, 50}, {51, 51}},
                   {44}});
    // Mixed frames 41 ... 40 + L; the scorer's reach of 2 around them.
    all.push_back({"wipe_gives_one_boundary_inside", joined({40, 40}, Mix::Wipe, 20), {}, {{39, 62}}});
    all.push_back({"pixel_dissolve_gives_one_boundary_inside", joined({40, 40}, Mix::Dissolve, 30),
                   {}, {{39, 72}}});
    all.push_back({"long_cross_fade_gives_one_boundary_inside", joined({40, 40}, Mix::Fade, 40), {},
                   {{39, 82}}});
    {
        // A fast pan, 6 pixels a frame, across one picture.
        const cv::Mat canvas = panorama(7);
        std::vector<cv::Mat> f;
        for (int t = 0; t < 80; ++t)
            f.push_back(canvas(cv::Rect(6 * t, kSize.height / 2, kSize.width, kSize.height)).clone());
        all.push_back({"fast_pan_is_no_boundary", f, {}, {}});
    }
    {
        // Camera shake: the picture jumps a few pixels every frame.
        const cv::Mat canvas = panorama(9);
        std::vector<cv::Mat> f;
        cv::RNG rng(3);
        for (int t = 0; t < 80; ++t)
            f.push_back(canvas(cv::Rect(100 + rng.uniform(-8, 9), 60 + rng.uniform(-8, 9),
                                        kSize.width, kSize.height)).clone());
        all.push_back({"shake_is_no_boundary", f, {}, {}});
    }
    {
        // A plain field: in from black, out to black and back in, out again.
        // Only the dip between two lit stretches is a boundary.
        std::vector<cv::Mat> f;
        auto ramp = [&](double from, double to, int frames) {
            for (int k = 0; k < frames; ++k) f.push_back(plain(from + (to - from) * k / frames));
        };
        ramp(0, 220, 20);
        ramp(220, 220, 10);
        ramp(220, 0, 20);
        ramp(0, 0, 2);
        ramp(0, 220, 20);
        ramp(220, 220, 10);
        ramp(220, 0, 20);
        all.push_back({"plain_field_dip_through_black_gives_one_boundary", f, {}, {{51, 72}}});
    }
    {
        // A photographer's flash: six frames, bright at once, its afterglow
        // fading; the frame-to-frame method took its onset for a cut.
        std::vector<cv::Mat> f = joined({60});
        for (int k = 0; k < 6; ++k) f[30 + k].convertTo(f[30 + k], -1, 1.0, 160.0 * std::pow(0.6, k));
        all.push_back({"flash_of_six_frames_with_afterglow_is_no_cut", f, {30, 36}, {}});
    }
    {
        // Through white from one picture to another, 6 frames each way with
        // 2 white frames: the frame-to-frame method placed two boundaries.
        std::vector<cv::Mat> a = joined({40}), b = joined({1, 40});
        std::vector<cv::Mat> f(a.begin(), a.begin() + 34);
        const cv::Mat white = plain(255);
        for (int k = 1; k <= 6; ++k) {
            cv::Mat m;
            cv::addWeighted(a[34], 1.0 - k / 6.0, white, k / 6.0, 0.0, m);
            f.push_back(m);
        }
        f.push_back(white.clone());
        f.push_back(white.clone());
        for (int k = 5; k >= 0; --k) {
            cv::Mat m;
            cv::addWeighted(b[1], 1.0 - k / 6.0, white, k / 6.0, 0.0, m);
            f.push_back(m);
        }
        f.insert(f.end(), b.begin() + 2, b.end());
        all.push_back({"dip_through_white_gives_one_boundary", f, {36, 44}, {{35, 48}}});
    }
    {
        // Something dark and out of focus passes close in front of the
        // camera over 10 frames, then the picture is there again.
        std::vector<cv::Mat> f = joined({80});
        for (int k = 0; k < 10; ++k) {
            const int x = -80 + k * 24;
            const cv::Rect band = cv::Rect(x, 0, 80, kSize.height) & cv::Rect(cv::Point(), kSize);
            if (band.area() > 0) f[30 + k](band).setTo(cv::Scalar(30, 35, 40));
        }
        all.push_back({"object_crossing_close_to_the_camera_is_no_boundary", f, {}, {}});
    }
    {
        // A hand leaves the top of the picture: that part turns from dark to
        // the picture behind it over 6 frames, the rest stays.
        std::vector<cv::Mat> f = joined({80});
        for (int t = 0; t < 80; ++t) {
            const int rows = t < 30 ? 40 : t < 36 ? 40 - (t - 29) * 40 / 6 : 0;
            if (rows > 0) f[t](cv::Rect(0, 0, kSize.width, rows)).setTo(cv::Scalar(40, 60, 90));
        }
        all.push_back({"a_hand_leaving_the_picture_is_no_boundary", f, {}, {}});
    }
    {
        // A still shot, then a cut into one shaken hard every frame: the cut
        // stands out against the still side only. The frame-to-frame method
        // took the shaking after it for a gradual transition a few frames on.
        std::vector<cv::Mat> f(40, panorama(30)(cv::Rect(200, 40, kSize.width, kSize.height)).clone());
        const cv::Mat canvas = panorama(31);
        cv::RNG rng(8);
        for (int t = 0; t < 40; ++t)
            f.push_back(canvas(cv::Rect(200 + rng.uniform(-40, 41), 60 + rng.uniform(-40, 41),
                                        kSize.width, kSize.height)).clone());
        all.push_back({"cut_from_a_still_shot_into_a_shaken_one", f, {}, {{40, 40}}});
        all.back().gradual = {44};
    }
    {
        // One take in which a dark object moves 1 pixel a frame; 30 frames
        // of it are left out: the object jumps, nothing else changes.
        std::vector<cv::Mat> f;
        const cv::Mat back = panorama(33)(cv::Rect(200, 40, kSize.width, kSize.height)).clone();
        for (int t = 0; t < 80; ++t) {
            cv::Mat m = back.clone();
            const int x = 20 + t + (t >= 40 ? 30 : 0);
            m(cv::Rect(x, 40, 16, 20)).setTo(cv::Scalar(20, 25, 30));
            f.push_back(m);
        }
        all.push_back({"small_jump_inside_one_take", f, {}, {{40, 40}}});
    }
    {
        // A strong flash with its afterglow while a hand leaves the
        // picture: once the light is gone the picture is the one before
        // without the hand.
        std::vector<cv::Mat> f = joined({70});
        for (int t = 0; t < 70; ++t)
            if (t < 32) f[t](cv::Rect(0, 0, kSize.width / 2, kSize.height)).setTo(cv::Scalar(10, 10, 10));
        for (int k = 0; k < 6; ++k) f[30 + k].convertTo(f[30 + k], -1, 1.0, 160.0 * std::pow(0.6, k));
        all.push_back({"flash_while_a_hand_leaves_is_no_cut", f, {}, {}});
    }
    {
        // A hand-held take whose automatic exposure steps: down 10 grey
        // levels at once, up 3, then contrast and gamma over 3 frames. The
        // frame-to-frame method took the first step for a cut.
        const cv::Mat canvas = panorama(35);
        cv::RNG rng(4);
        std::vector<cv::Mat> f;
        for (int t = 0; t < 90; ++t) {
            cv::Mat m =
                canvas(cv::Rect(200 + rng.uniform(-2, 3), 60 + rng.uniform(-2, 3), kSize.width, kSize.height))
                    .clone();
            const double ramp = std::clamp((t - 59) / 3.0, 0.0, 1.0);
            const double gain = 1.0 + 0.06 * ramp, offset = (t >= 25 ? -10.0 : 0.0) + (t >= 45 ? 3.0 : 0.0);
            m.convertTo(m, -1, gain, offset - 128.0 * 0.06 * ramp);
            if (t >= 70) {
                cv::Mat lut(1, 256, CV_8U);
                for (int v = 0; v < 256; ++v)
                    lut.at<std::uint8_t>(v) =
                        cv::saturate_cast<std::uint8_t>(255.0 * std::pow(v / 255.0, 1.1));
                cv::LUT(m, lut, m);
            }
            f.push_back(m);
        }
        all.push_back({"exposure_steps_in_a_hand_held_take_are_no_cut", f, {25}, {}});
    }
    {
        // A slowed take (every picture shown 4 times, an object moving 2
        // pixels a picture) whose exposure steps down 30 levels on a new
        // picture: the repeats show none of the take's motion, the pictures
        // either side of them do. For contrast, a cut in the same take to
        // another part of the same picture.
        cv::Mat canvas = panorama(38);
        cv::normalize(canvas, canvas, 30, 230, cv::NORM_MINMAX);
        std::vector<cv::Mat> f;
        for (int t = 0; t < 90; ++t) {
            cv::Mat m = canvas(cv::Rect(t < 60 ? 200 : 420, 60, kSize.width, kSize.height)).clone();
            m(cv::Rect(20 + 2 * (t / 4), 40, 24, 30)).setTo(cv::Scalar(20, 25, 30));
            if (t >= 32) m -= cv::Scalar::all(30);
            f.push_back(m);
        }
        all.push_back(
            {"exposure_step_in_a_slowed_take_is_no_cut_a_cut_in_its_palette_is", f, {32, 60}, {{60, 60}}});
    }
    {
        // A slow pan, 1 pixel a frame, from which 20 frames are left out:
        // a shift explains the jump, the take's own motion does not.
        const cv::Mat canvas = panorama(36);
        std::vector<cv::Mat> f;
        for (int t = 0; t < 80; ++t)
            f.push_back(
                canvas(cv::Rect(100 + t + (t >= 40 ? 20 : 0), 60, kSize.width, kSize.height)).clone());
        all.push_back({"jump_along_a_slow_pan_is_a_cut", f, {}, {{40, 40}}});
    }
    {
        // A slow take converted to a higher frame rate: every picture twice,
        // an object moving 2 pixels a picture. A repeated frame shows none
        // of the motion; the changes between pictures stand above it.
        std::vector<cv::Mat> f;
        const cv::Mat back = panorama(37)(cv::Rect(200, 40, kSize.width, kSize.height)).clone();
        for (int t = 0; t < 80; ++t) {
            cv::Mat m = back.clone();
            m(cv::Rect(20 + 2 * (t / 2), 40, 24, 30)).setTo(cv::Scalar(20, 25, 30));
            f.push_back(m);
        }
        all.push_back({"repeated_frames_of_a_slow_take_are_no_cut", f, {}, {}});
    }
    {
        // A slowed take: a large object slides in over 8 pictures, each
        // shown 3 times, onto a still background and comes to rest. It
        // changes the picture steadily from one still end to another, as a
        // wipe would, but a picture repeats: no transition mixes one twice.
        std::vector<cv::Mat> f;
        const cv::Mat back = panorama(39)(cv::Rect(200, 40, kSize.width, kSize.height)).clone();
        for (int t = 0; t < 90; ++t) {
            cv::Mat m = back.clone();
            const int step = std::clamp((t - 30) / 3, 0, 8);
            m(cv::Rect(step * 10, 20, 70, 80)).setTo(cv::Scalar(200, 190, 40));
            f.push_back(m);
        }
        all.push_back({"object_sliding_in_a_slowed_take_is_no_transition", f, {}, {}});
    }
    return all;
}

TEST(ExtendedMethod, FindsWhatItMustAndNothingElse) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<int> found = boundaries(c.frames, c.cuts, c.gradual);
        EXPECT_EQ(found.size(), c.expected.size()) << ::testing::PrintToString(found);
        if (found.size() != c.expected.size()) continue;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i], c.expected[i].first);
            EXPECT_LE(found[i], c.expected[i].last);
        }
    }
}

TEST(ExtendedMethod, KeepsTheFrameToFrameBoundaries) {
    // A gradual boundary and a cut the signatures do not contradict stay.
    std::vector<cv::Mat> f = joined({40, 40}, Mix::Fade, 10);
    const cv::Mat next = panorama(40);
    for (int t = 0; t < 40; ++t) f.push_back(next(cv::Rect(t, 0, kSize.width, kSize.height)).clone());
    const std::vector<int> found = boundaries(f, {90}, {45});
    EXPECT_EQ(found, (std::vector<int>{45, 90}));
}

TEST(ExtendedMethod, EveryBoundaryNamesItsEvidence) {
    // A cut the frame-to-frame method missed and a flash it took for one:
    // the final boundary's last note names the evidence that placed it, and
    // the flash's note says why it went.
    std::vector<cv::Mat> frames = joined({40, 40});
    for (int k : {20, 21}) frames[k].convertTo(frames[k], -1, 0.3, 180);
    std::vector<FrameSignature> s;
    for (const cv::Mat& f : frames) s.push_back(signFrame(f));
    const auto ext = shots::extended::extendShots(shots::shotsEndingAt({20, 80}),
                                                  shots::shotsEndingAt({20, 80}), s, 80);
    ASSERT_EQ(ext.shots.size(), 2u);
    const int cut = ext.shots[0].last;
    const shots::extended::EvidenceNote* placed = nullptr;
    const shots::extended::EvidenceNote* dropped = nullptr;
    for (const auto& n : ext.notes) {
        if (n.boundary == cut && n.placed) placed = &n;
        if (n.boundary == 20 && !n.placed && n.evidence == "flash") dropped = &n;
    }
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->evidence, "cuts");
    EXPECT_FALSE(placed->values.empty());
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->evidence, "flash");
    EXPECT_NE(dropped->why.find("flash"), std::string::npos);
}

TEST(ExtendedMethod, EvidenceCanBeLeftOut) {
    // With the flash veto off, the frame-to-frame method's cut on a flash stays.
    std::vector<cv::Mat> frames = joined({60});
    for (int k : {30, 31}) frames[k].convertTo(frames[k], -1, 0.3, 180);
    std::vector<FrameSignature> s;
    for (const cv::Mat& f : frames) s.push_back(signFrame(f));
    const auto shots = shots::shotsEndingAt({30, 60});
    EXPECT_EQ(shots::extended::extendShots(shots, shots, s, 60, {"flash"}).shots.size(), 2u);
    EXPECT_EQ(shots::extended::extendShots(shots, shots, s, 60).shots.size(), 1u);
}

// The stride evidence scans its windows in spans of start frames shared
// among threads. The same wipe after a still lead-in of any length is the
// same window, shifted: also where its windows start on either side of a
// span's edge (frame 512); and every thread count gives the same notes.
TEST(ExtendedMethod, WindowsAcrossTheScanSpansAreFoundOnAnyThreadCount) {
    const cv::Mat still = panorama(30)(cv::Rect(0, 0, kSize.width, kSize.height)).clone();
    const std::vector<cv::Mat> wipe = joined({40, 40}, Mix::Wipe, 20);
    const auto run = [&](int lead, int threads) {
        std::vector<FrameSignature> s(static_cast<std::size_t>(lead), signFrame(still));
        for (const cv::Mat& f : wipe) s.push_back(signFrame(f));
        const int n = static_cast<int>(s.size());
        const auto shots = shots::shotsEndingAt({lead, n});
        return shots::extended::extendShots(shots, shots, s, n, {}, nullptr, threads);
    };
    // The stride evidence's placed windows (first, last frame), from the lead-in's end.
    const auto windows = [](const shots::extended::ExtendedShots& e, int lead) {
        std::vector<std::pair<double, double>> w;
        for (const auto& note : e.notes)
            if (note.evidence == "stride" && note.placed && note.values.size() >= 2)
                w.emplace_back(note.values[0].second - lead, note.values[1].second - lead);
        return w;
    };
    constexpr int kReference = 300;  // its windows start far from any span's edge
    const auto reference = run(kReference, 1);
    ASSERT_EQ(reference.shots.size(), 3u);
    ASSERT_EQ(windows(reference, kReference).size(), 1u);
    for (const int lead : {458, 462, 466, 470, 474, 478, 482}) {
        SCOPED_TRACE(lead);
        const auto one = run(lead, 1);
        ASSERT_EQ(one.shots.size(), 3u);
        EXPECT_EQ(one.shots[0].last, lead);
        EXPECT_EQ(one.shots[1].last - lead, reference.shots[1].last - kReference);
        EXPECT_EQ(windows(one, lead), windows(reference, kReference));
        const auto many = run(lead, 5);
        ASSERT_EQ(many.notes.size(), one.notes.size());
        for (std::size_t i = 0; i < one.notes.size(); ++i) {
            EXPECT_EQ(many.notes[i].evidence, one.notes[i].evidence);
            EXPECT_EQ(many.notes[i].boundary, one.notes[i].boundary);
            EXPECT_EQ(many.notes[i].placed, one.notes[i].placed);
            EXPECT_EQ(many.notes[i].why, one.notes[i].why);
            EXPECT_EQ(many.notes[i].values, one.notes[i].values);
        }
    }
}

// A slowed take (each picture shown 3 times) moving across a picture, cut
// at frame 45 to a framing of the same picture 1.4 times tighter, moving on:
// the coarse picture changes only about twice as much as between the take's
// own pictures, in the same colours. Whether that is a cut is told by the
// keypoints the pass matched across each pair (`shares`: the share matched,
// `atCut` across the cut). The frame-to-frame method found nothing.
TEST(ExtendedMethod, CutsWhereTheKeypointsStopMatching) {
    cv::Mat canvas(kSize.height * 2, kSize.width * 4, CV_8UC3);
    cv::RNG rng(41);
    rng.fill(canvas, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 5.0);
    cv::normalize(canvas, canvas, 20, 230, cv::NORM_MINMAX);
    constexpr int kCutAfter = 45;
    std::vector<FrameSignature> frames;
    for (int t = 0; t < 90; ++t) {
        const int x = 120 + 3 * (t / 3);
        cv::Mat m = canvas(cv::Rect(x, 60, kSize.width, kSize.height)).clone();
        if (t >= kCutAfter) {
            const cv::Size tight(kSize.width * 5 / 7, kSize.height * 5 / 7);
            cv::resize(canvas(cv::Rect(cv::Point(x + (kSize.width - tight.width) / 2,
                                                 60 + (kSize.height - tight.height) / 2),
                                       tight)),
                       m, kSize);
        }
        frames.push_back(signFrame(m));
    }
    struct Shares {
        std::string name;
        float take, atCut;
        std::vector<int> expected;
    };
    const std::vector<Shares> table = {
        {"keypoints_lost_across_the_cut", 0.8f, 0.3f, {kCutAfter}},
        {"keypoints_matched_across_it_as_in_the_take", 0.8f, 0.75f, {}},
        // Too little texture for a share to say anything.
        {"a_take_without_keypoints_to_match", 0.2f, 0.05f, {}},
    };
    const int n = static_cast<int>(frames.size());
    const auto shots = shots::shotsEndingAt({n});
    for (const Shares& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<shots::FrameSimilarity> pairs(static_cast<std::size_t>(n - 1));
        for (auto& p : pairs) p.matchRatioPrev = p.matchRatioCur = c.take;
        pairs[kCutAfter - 1].matchRatioPrev = pairs[kCutAfter - 1].matchRatioCur = c.atCut;
        const auto found = [&](const std::vector<std::string>& off) {
            const auto ext = shots::extended::extendShots(shots, shots, frames, n, off, nullptr, 1, pairs);
            std::vector<int> lasts;
            for (std::size_t i = 0; i + 1 < ext.shots.size(); ++i) lasts.push_back(ext.shots[i].last);
            return lasts;
        };
        EXPECT_EQ(found({}), c.expected);
        // The boundary's last note names the evidence and what it measured.
        const auto notes = shots::extended::extendShots(shots, shots, frames, n, {}, nullptr, 1, pairs).notes;
        for (int last : c.expected) {
            const auto placed = std::find_if(notes.rbegin(), notes.rend(), [last](const auto& note) {
                return note.boundary == last && note.placed;
            });
            ASSERT_NE(placed, notes.rend());
            EXPECT_EQ(placed->evidence, "structure");
            EXPECT_EQ(placed->values.size(), 5u);
        }
        // No other evidence sees the cut: the coarse picture's change stands
        // too little above the take's.
        EXPECT_EQ(found({"structure"}), std::vector<int>{});
    }
}

// A still take of a dark picture whose exposure steps down at frame 45,
// the frame-to-frame method taking the step for a cut. Coding noise is a
// large part of so small a change, more than the exposure evidence leaves;
// the keypoints the pass matched across the step tell a change of light
// (they match as in the take) from a new picture (they do not).
TEST(ExtendedMethod, ALightStepOnADarkPictureIsNoCutWhereTheKeypointsMatch) {
    // Half the picture near black, where the step clips.
    cv::Mat canvas(kSize, CV_8UC3);
    cv::RNG rng(43);
    rng.fill(canvas, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 4.0);
    cv::normalize(canvas, canvas, 0, 40, cv::NORM_MINMAX);
    canvas(cv::Rect(0, 0, kSize.width / 2, kSize.height)) *= 0.15;
    constexpr int kStepAfter = 45;
    // Coding noise, coded afresh after the step.
    const auto noisy = [&rng](const cv::Mat& m) {
        cv::Mat noise(kSize, CV_16SC3), wide;
        rng.fill(noise, cv::RNG::NORMAL, 0, 12);
        m.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(wide, CV_8UC3);
        return wide;
    };
    cv::Mat stepped;
    canvas.convertTo(stepped, -1, 0.95, -3.0);
    const cv::Mat before = noisy(canvas), after = noisy(stepped);
    std::vector<FrameSignature> frames;
    for (int t = 0; t < 90; ++t) frames.push_back(signFrame(t < kStepAfter ? before : after));
    const int n = static_cast<int>(frames.size());
    const auto all = shots::shotsEndingAt({kStepAfter, n});
    for (const float atStep : {0.8f, 0.2f}) {
        SCOPED_TRACE(atStep);
        std::vector<shots::FrameSimilarity> pairs(static_cast<std::size_t>(n - 1));
        for (auto& p : pairs) p.matchRatioPrev = p.matchRatioCur = 0.8f;
        pairs[kStepAfter - 1].matchRatioPrev = pairs[kStepAfter - 1].matchRatioCur = atStep;
        const auto ext = shots::extended::extendShots(all, all, frames, n, {}, nullptr, 1, pairs);
        EXPECT_EQ(ext.shots.size(), atStep > 0.5f ? 1u : 2u);
        // Without the keypoints the exposure evidence alone keeps the cut.
        EXPECT_EQ(
            shots::extended::extendShots(all, all, frames, n, {"structure"}, nullptr, 1, pairs).shots.size(),
            2u);
    }
}

TEST(FrameSignature, DistancesSeeContentNotPans) {
    const cv::Mat canvas = panorama(11);
    const FrameSignature a = signFrame(canvas(cv::Rect(0, 0, 160, 120)).clone());
    const FrameSignature moved = signFrame(canvas(cv::Rect(10, 0, 160, 120)).clone());
    const FrameSignature other = signFrame(panorama(12)(cv::Rect(0, 0, 160, 120)).clone());
    EXPECT_EQ(shots::extended::signatureDistance(a, a), 0.0);
    EXPECT_LT(shots::extended::shiftedDistance(a, moved, 2),
              0.5 * shots::extended::signatureDistance(a, moved));
    EXPECT_GT(shots::extended::shiftedDistance(a, other, 2), 0.05);
    // A frame that did not decode is unlike everything.
    EXPECT_EQ(shots::extended::signatureDistance(a, FrameSignature{}), 1.0);
}

TEST(FrameSignature, ToneFitExplainsExposureNotContent) {
    const cv::Mat picture = panorama(13)(cv::Rect(0, 0, 160, 120)).clone();
    cv::Mat darker;
    picture.convertTo(darker, -1, 0.92, -6.0);
    const FrameSignature a = signFrame(picture);
    const auto exposure = shots::extended::fitTone(a, signFrame(darker));
    EXPECT_LT(exposure.residual, 0.004);
    EXPECT_NEAR(exposure.gain, 0.92, 0.03);
    EXPECT_NEAR(exposure.offset, -6.0, 3.0);
    // One plain colour to another: exposure changes no hue.
    const FrameSignature red = signFrame(cv::Mat(kSize, CV_8UC3, cv::Scalar(0, 0, 220)));
    const FrameSignature blue = signFrame(cv::Mat(kSize, CV_8UC3, cv::Scalar(220, 0, 0)));
    EXPECT_GT(shots::extended::fitTone(red, blue).residual, 0.1);
    // Another picture of the same palette: no gain and offset explain it.
    const FrameSignature other = signFrame(panorama(13)(cv::Rect(300, 100, 160, 120)).clone());
    EXPECT_GT(shots::extended::fitTone(a, other).residual,
              0.5 * shots::extended::signatureDistance(a, other));
}

TEST(FrameSignature, ToneCurveFollowsAGammaStepOfTheLuma) {
    // Cells over the whole range of levels, each with a colour of its own;
    // then ffmpeg's eq on the luma alone (brightness -10 levels, gamma
    // 1 / 1.5): every channel of a cell moves by the luma's change.
    FrameSignature a, b;
    a.valid = b.valid = true;
    cv::RNG rng(2);
    for (int k = 0; k < shots::extended::kCells; ++k) {
        const double level = 30.0 + 190.0 * k / shots::extended::kCells;
        std::uint8_t* p = &a.bgr[k * 3];
        for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<std::uint8_t>(level + rng.uniform(-20, 21));
        const double y = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
        const double moved = 255.0 * std::pow(std::max(y - 10.0, 0.0) / 255.0, 1.5) - y;
        for (int c = 0; c < 3; ++c) b.bgr[k * 3 + c] = cv::saturate_cast<std::uint8_t>(p[c] + moved);
    }
    const auto line = shots::extended::fitTone(a, b);
    const auto curve = shots::extended::fitToneCurve(a, b);
    EXPECT_LT(curve.residual, 0.5 * line.residual) << line.residual;
    EXPECT_LT(curve.residual, 0.004);
    // The exponent above 1 flattens the shadows and steepens the lights.
    EXPECT_LT(curve.darkSlope, 1.0);
    EXPECT_GT(curve.brightSlope, 1.0);
    // Another picture: no curve of the luma explains it.
    const FrameSignature first = signFrame(panorama(14)(cv::Rect(0, 0, 160, 120)).clone());
    const FrameSignature other = signFrame(panorama(14)(cv::Rect(300, 100, 160, 120)).clone());
    EXPECT_GT(shots::extended::fitToneCurve(first, other).residual,
              0.3 * shots::extended::signatureDistance(first, other));
}

TEST(FrameSignature, TinyAndGreyFramesAreDescribed) {
    const FrameSignature tiny = signFrame(cv::Mat(3, 5, CV_8UC3, cv::Scalar(10, 20, 30)));
    ASSERT_TRUE(tiny.valid);
    EXPECT_EQ(tiny.bgr[0], 10);
    EXPECT_EQ(tiny.bgr[2], 30);
    EXPECT_NEAR(shots::extended::meanLuma(signFrame(plain(128))), 128.0, 0.5);
    EXPECT_EQ(shots::extended::lumaSpread(signFrame(plain(128))), 0.0);
    EXPECT_FALSE(signFrame(cv::Mat()).valid);
}

}  // namespace
