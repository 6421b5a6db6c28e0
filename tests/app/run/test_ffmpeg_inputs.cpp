// The tool on inputs made with ffmpeg: what it says about each, and the same
// lists at every thread count.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/analysis_runs.hpp"
#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"

namespace {

// The four files of a run, read back.
std::vector<std::string> lists(const std::string& base) {
    // The files come back in the order of kListSuffixes, and the test below relies on element 0
    // being the shot list.
    std::vector<std::string> files;
    for (const char* suffix : runs::kListSuffixes) files.push_back(fixtures::readFile(base + suffix));
    return files;
}

TEST(FfmpegInputsAnalysed, SameListsAtEveryThreadCountAndOnlyTrueWarnings) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    int firstPart = 0;
    std::string intact;
    struct Case {
        const char* name;
        std::function<std::string()> make;
        // What stderr says with both thread counts ("" for nothing at all).
        std::vector<std::string> warnings;
    };
    const std::string d = dir.path();
    const Case cases[] = {
        {"variable rate", [&] { return inputs::variableRate(d, "mkv"); }, {}},
        {"TS starting late", [&] { return inputs::offsetTs(d); }, {}},
        {"edit list", [&] { return inputs::editList(d); }, {}},
        {"timestamp gap", [&] { return inputs::timestampGap(d); }, {}},
        {"cover picture", [&] { return inputs::coverAttached(d); }, {}},
        {"preview stream first", [&] { return inputs::previewFirst(d); }, {}},
        {"size change", [&] { return inputs::sizeChange(d, firstPart); },
         {"the picture size changes at frame 101 (to 240x180); later frames are scaled to 160x120"}},
        {"damaged burst", [&] { return inputs::damagedPair(d, intact); },
         {"frames could not be decoded (between frames "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = c.make();
        ASSERT_FALSE(video.empty());
        const std::string base = video.substr(0, video.rfind('.'));
        std::vector<std::string> first;
        // How many threads the decoder gets of these follows what the
        // frames cost; a damaged stream read by a decoder with threads of its
        // own is read again (Threads.DamagedStreamGivesTheSameShots...).
        for (const char* threads : {"1", "4", "11"}) {
            SCOPED_TRACE(threads);
            const fixtures::ProcessResult r = runs::analyse(video, {"--threads", threads});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, runs::kThreeLines);
            EXPECT_EQ(r.err.find("may be truncated"), std::string::npos) << r.err;
            if (c.warnings.empty()) {
                EXPECT_EQ(r.err, "");
            }
            for (const std::string& w : c.warnings) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
            const std::vector<std::string> files = lists(base);
            if (first.empty()) first = files;
            EXPECT_EQ(files, first);
        }
        // Every frame is in the lists: as many as ffmpeg decodes, and on the
        // damaged file as many as the intact one holds.
        const int frames = inputs::decodedFrames(intact.empty() ? video : intact);
        const auto shots = runs::numberLines(first[0]);
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots.back().at(1), frames);
        intact.clear();
    }
}

TEST(FfmpegInputsAnalysed, FileWithoutVideoIsRefused) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string audio = inputs::audioOnly(dir.path());
    ASSERT_FALSE(audio.empty());
    const fixtures::ProcessResult r = runs::analyse(audio, {});
    // The refusal has its own exit status, and both streams are compared whole, so an additional
    // line on either one fails the test.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not load video file\n");
    EXPECT_EQ(r.err, "shotscene: \"" + audio + "\" has no video stream (an audio-only file, or a "
                     "container holding no moving pictures)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("audio_shots.txt")));
}

}  // namespace
