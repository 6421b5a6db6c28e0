// The tool on the development footage, scored against its ground truth: a
// cut is found by a boundary within 2 frames, a gradual transition by one in
// start - 2 ... end + 2, each used once, closest pairs first. The figures are
// printed; the test fails when a clip finds fewer boundaries or more extra
// ones than this detector is known to.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"

namespace {

const std::string kTool = SHOTSCENE_BINARY;

// A cut uses only frame, a gradual transition only start and end. The unused fields are set to 0
// and score() doesn't read them.
struct Truth {
    bool cut;
    int frame, start, end;
};

struct Score {
    int found = 0, missed = 0, extra = 0;
};

// Matches greedily: all acceptable pairs are collected, sorted by distance, and taken while both
// sides are free. With a cut at 100 and detections at 99 and 102, the pairs have distances 1 and
// 2; the first is taken and the second skipped, giving 1 found, 0 missed, 1 extra.
Score score(const std::vector<Truth>& truth, const std::vector<int>& detected) {
    std::vector<std::tuple<int, std::size_t, std::size_t>> pairs;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        for (std::size_t d = 0; d < detected.size(); ++d) {
            const Truth& b = truth[t];
            const int x = detected[d];
            if (b.cut && std::abs(x - b.frame) <= 2) pairs.emplace_back(std::abs(x - b.frame), t, d);
            if (!b.cut && x >= b.start - 2 && x <= b.end + 2) {
                // Anywhere inside the transition counts as distance 0, and outside it the nearer
                // end decides. For 50 to 70, a detection at 60 gives 0, one at 49 gives 1, and one
                // at 73 is no candidate at all.
                const int dist = x >= b.start && x <= b.end
                                     ? 0
                                     : std::min(std::abs(x - b.start), std::abs(x - b.end));
                pairs.emplace_back(dist, t, d);
            }
        }
    }
    // Tuples compare by distance first, then by truth index and detection index, so ties are
    // settled the same way in every run.
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> usedT(truth.size()), usedD(detected.size());
    Score s;
    for (const auto& [dist, t, d] : pairs) {
        if (usedT[t] || usedD[d]) continue;
        usedT[t] = usedD[d] = true;
        ++s.found;
    }
    s.missed = static_cast<int>(truth.size()) - s.found;
    // Detections that no pair claimed are the extras, including a second boundary close to a
    // transition already matched.
    s.extra = static_cast<int>(std::count(usedD.begin(), usedD.end(), false));
    return s;
}

// The limits are one-sided: finding more or reporting fewer extras passes, so a better detector
// doesn't break the test, and the figures can then be tightened by hand.
struct KnownResult {
    const char* clip;
    int minFound;
    int maxExtra;
};

// What the detector achieves on each clip (see the project notes).
const KnownResult kKnown[] = {
    {"dev01_cuts_fades", 5, 0}, {"dev02_wipes_dissolves", 2, 0}, {"dev03_short_shots", 6, 0},
    {"fades", 0, 0},            {"testvideo", 5, 0},              {"trailer-clip", 2, 0},
};

// For each clip, the boundaries are read from JSON, the tool is run, its shot list is turned into
// boundary positions, and these are scored.
TEST(Media, ShotBoundariesAgainstGroundTruth) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    fixtures::TempDir dir;
    for (const KnownResult& known : kKnown) {
        SCOPED_TRACE(known.clip);
        std::ifstream in(media + "/" + known.clip + ".json");
        ASSERT_TRUE(in) << known.clip;
        const nlohmann::json gt = nlohmann::json::parse(in);
        std::vector<Truth> truth;
        for (const auto& b : gt["boundaries"]) {
            // Every type other than "cut" is treated as gradual and must therefore carry start and
            // end.
            if (b["type"] == "cut")
                truth.push_back({true, b["frame"].get<int>(), 0, 0});
            else
                truth.push_back({false, 0, b["start"].get<int>(), b["end"].get<int>()});
        }
        // The footage folder is read-only: analyse a link to it.
        const std::string video = dir.file(std::string(known.clip) + ".mp4");
        // The link also decides where the results go: the lists are read back from the temporary
        // folder, under the link's name.
        std::filesystem::create_symlink(media + "/" + known.clip + ".mp4", video);
        const fixtures::ProcessResult r = fixtures::runProcess(kTool, {kTool, video});
        ASSERT_EQ(r.status, 0) << r.err;

        std::istringstream shots(fixtures::readFile(dir.file(std::string(known.clip) + "_shots.txt")));
        std::vector<int> lasts;
        int first, last, k1, k2, k3, expectedFirst = 1;
        // Each shot has five numbers, of which only the first two matter here. Checking first
        // against the previous last + 1 proves that the shots leave no gap and don't overlap.
        while (shots >> first >> last >> k1 >> k2 >> k3) {
            EXPECT_EQ(first, expectedFirst);
            expectedFirst = last + 1;
            lasts.push_back(last);
        }
        ASSERT_FALSE(lasts.empty());
        EXPECT_EQ(lasts.back(), gt["frames"].get<int>());
        // The end of the last shot is the end of the video, not a boundary. Leaving it in would
        // add an extra detection to each clip.
        lasts.pop_back();
        const Score s = score(truth, lasts);
        std::printf("%-24s %d/%zu found, %d missed, %d extra\n", known.clip, s.found, truth.size(),
                    s.missed, s.extra);
        EXPECT_GE(s.found, known.minFound);
        EXPECT_LE(s.extra, known.maxExtra);
    }
}

// The default analysis's four files on every clip of the footage are those
// recorded in its expected/ folder, byte for byte.
TEST(Media, DefaultOutputsAsRecorded) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    const std::string expected = media + "/expected";
    if (!std::filesystem::is_directory(expected)) GTEST_SKIP() << "no recorded outputs";
    fixtures::TempDir dir;
    std::vector<std::filesystem::path> videos;
    // Iterating over a missing folder throws, so raw/ has to exist wherever expected/ does.
    for (const std::string& folder : {media, media + "/raw"})
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string ext = e.path().extension().string();
            // The extension is compared exactly, so names ending in .MP4 are passed over.
            if (e.is_regular_file() && (ext == ".mp4" || ext == ".mkv")) videos.push_back(e.path());
        }
    ASSERT_FALSE(videos.empty());
    for (const auto& video : videos) {
        const std::string stem = video.stem().string();
        SCOPED_TRACE(stem);
        // All links share one folder, and create_symlink throws if the name is taken, so file
        // names must differ between the two source folders.
        const std::string link = dir.file(video.filename().string());
        std::filesystem::create_symlink(video, link);
        const fixtures::ProcessResult r = fixtures::runProcess(kTool, {kTool, "--quiet", link});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* suffix : {"_shots.txt", "_shots.srt", "_scenes.txt", "_scenes.srt"}) {
            const std::string recorded = expected + "/" + stem + suffix;
            // A list with no recording is skipped without a message, so a newly added clip is only
            // checked for a successful run until its outputs are recorded.
            if (!std::filesystem::exists(recorded)) continue;
            EXPECT_EQ(fixtures::readFile(dir.file(stem + suffix)), fixtures::readFile(recorded)) << suffix;
        }
    }
}

}  // namespace
