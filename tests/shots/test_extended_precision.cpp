// The extended method inside one take that moves or changes on its own: a
// slowed take holding each picture a few frames under fresh grain, a
// generated scene, a turning picture, a pan. None of it is a cut; each case
// also shows what the method placed before the evidence that tells so
// (turned off by name).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shots/extended/extend_shots.hpp"
#include "shots/extended/frame_signature.hpp"

namespace {

using shots::extended::FrameSignature;

const cv::Size kSize{160, 120};
constexpr int kFrames = 96;

// A textured picture larger than the frame, to pan over and turn.
cv::Mat canvas(int seed) {
    cv::Mat c(kSize.height * 2, kSize.width * 3, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(c, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(c, c, cv::Size(0, 0), 6.0);
    cv::normalize(c, c, 30, 220, cv::NORM_MINMAX);
    return c;
}

// The game of life on a 40 x 30 board, its cells drawn 4 pixels wide in
// two colours: every generation changes cells all over the picture.
std::vector<cv::Mat> lifeGenerations(int count) {
    cv::Mat board(30, 40, CV_8U);
    cv::RNG rng(7);
    rng.fill(board, cv::RNG::UNIFORM, 0, 2);
    std::vector<cv::Mat> out;
    // From generation kSettled on, the board's first upheaval is over.
    constexpr int kSettled = 12;
    for (int g = 0; g < count + kSettled; ++g) {
        cv::Mat picture(board.size(), CV_8UC3, cv::Scalar(16, 32, 48));
        picture.setTo(cv::Scalar(80, 192, 224), board);
        cv::resize(picture, picture, kSize, 0, 0, cv::INTER_NEAREST);
        if (g >= kSettled) out.push_back(picture);
        cv::Mat next = board.clone();
        for (int y = 0; y < board.rows; ++y)
            for (int x = 0; x < board.cols; ++x) {
                int alive = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dy != 0 || dx != 0) && board.at<uchar>((y + dy + board.rows) % board.rows,
                                                                    (x + dx + board.cols) % board.cols) != 0)
                            ++alive;
                next.at<uchar>(y, x) = (alive == 3 || (alive == 2 && board.at<uchar>(y, x) != 0)) ? 1 : 0;
            }
        board = next;
    }
    return out;
}

// A take slowed to 1/`hold`: picture p (drawn by `picture`) shown `hold`
// frames, fresh grain on every frame (as a film's grain or a coder's noise
// would be), so the held frames are no exact repeats.
std::vector<FrameSignature> heldTake(int hold, const std::function<cv::Mat(int)>& picture) {
    cv::RNG rng(11);
    std::vector<FrameSignature> out;
    for (int t = 0; t < kFrames; ++t) {
        cv::Mat grain(kSize, CV_16SC3), frame;
        rng.fill(grain, cv::RNG::NORMAL, 0, 5);
        picture(t / hold).convertTo(frame, CV_16SC3);
        frame += grain;
        frame.convertTo(frame, CV_8UC3);
        out.push_back(shots::extended::signFrame(frame));
    }
    return out;
}

cv::Mat turned(const cv::Mat& c, double degrees) {
    const cv::Point2f centre(c.cols / 2.0f, c.rows / 2.0f);
    cv::Mat out;
    cv::warpAffine(c, out, cv::getRotationMatrix2D(centre, degrees, 1.0), c.size());
    return out(cv::Rect((c.cols - kSize.width) / 2, (c.rows - kSize.height) / 2, kSize.width, kSize.height))
        .clone();
}

// Boundaries (last frames of earlier shots, from 1) the extended method
// leaves with the evidence in `off` left out, the frame-to-frame method
// having found none.
std::vector<int> boundaries(const std::vector<FrameSignature>& frames, const std::vector<std::string>& off) {
    const int n = static_cast<int>(frames.size());
    const auto one = shots::shotsEndingAt({n});
    const auto ext = shots::extended::extendShots(one, one, frames, n, off);
    std::vector<int> lasts;
    for (std::size_t i = 0; i + 1 < ext.shots.size(); ++i) lasts.push_back(ext.shots[i].last);
    return lasts;
}

struct Take {
    std::string name;
    std::vector<FrameSignature> frames;
    std::string evidence;  // the evidence that tells the take's changes from cuts
};

std::vector<Take> takes() {
    const cv::Mat c = canvas(3);
    const std::vector<cv::Mat> life = lifeGenerations(kFrames);
    const auto pan = [&c](int p) { return c(cv::Rect(100 + 4 * p, 60, kSize.width, kSize.height)).clone(); };
    return {
        {"a_generated_scene_slowed_to_a_quarter", heldTake(4, [&life](int p) { return life[p]; }), "steps"},
        {"a_picture_turning_slowed_to_a_quarter", heldTake(4, [&c](int p) { return turned(c, 3.0 * p); }),
         "steps"},
        {"a_pan_slowed_to_a_quarter", heldTake(4, pan), "steps"},
    };
}

TEST(ExtendedPrecision, ATakesOwnChangesAreNoCuts) {
    for (const Take& take : takes()) {
        SCOPED_TRACE(take.name);
        EXPECT_EQ(boundaries(take.frames, {}), std::vector<int>{});
        // Without that evidence the take's changes were taken for cuts.
        EXPECT_FALSE(boundaries(take.frames, {take.evidence}).empty());
        // Each cut dropped names the evidence and what it measured.
        const int n = static_cast<int>(take.frames.size());
        const auto one = shots::shotsEndingAt({n});
        const auto notes = shots::extended::extendShots(one, one, take.frames, n).notes;
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&take](const auto& note) {
            return note.evidence == take.evidence && !note.placed && !note.values.empty();
        }));
    }
}

// What does change inside such takes stays: a jump (pictures left out of
// the slowed pan) and a cut from one held take to another.
TEST(ExtendedPrecision, JumpsAndCutsInsideHeldTakesStay) {
    const cv::Mat c = canvas(3), other = canvas(9);
    constexpr int kAt = 48;  // the last frame (from 1) before the change
    const auto pan = [&c](int p) {
        const int x = 100 + 4 * (p < kAt / 4 ? p : p + 20);
        return c(cv::Rect(x, 60, kSize.width, kSize.height)).clone();
    };
    const std::vector<cv::Mat> life = lifeGenerations(kFrames);
    const auto cut = [&](int p) {
        return p < kAt / 4 ? life[p] : other(cv::Rect(100 + 4 * p, 60, kSize.width, kSize.height)).clone();
    };
    EXPECT_EQ(boundaries(heldTake(4, pan), {}), std::vector<int>{kAt});
    EXPECT_EQ(boundaries(heldTake(4, cut), {}), std::vector<int>{kAt});
    // Short shots of still pictures, cut after 9 and 5 frames: held as
    // they were cut, not alike as a slowed take holds its pictures.
    const std::vector<cv::Mat> stills = {canvas(21), canvas(22), canvas(23), canvas(24)};
    const auto shortShots = [&stills](int p) {
        const int shot = p < 40 ? 0 : p < 49 ? 1 : p < 54 ? 2 : 3;
        return stills[shot](cv::Rect(100, 60, kSize.width, kSize.height)).clone();
    };
    EXPECT_EQ(boundaries(heldTake(1, shortShots), {}), (std::vector<int>{40, 49, 54}));
}

}  // namespace
