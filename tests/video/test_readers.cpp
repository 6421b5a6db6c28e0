// The readers table: every row names its reader and what it opens and has
// an open function that opens a small clip; the messages of a file no
// reader opens name every reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "video/open_problem.hpp"
#include "video/readers.hpp"

namespace {

TEST(Readers, EveryRowOpensAClipAndTheMessagesNameIt) {
    fixtures::TempDir dir;
    const std::string clip = dir.file("clip.avi");
    constexpr int kFrames = 5;
    std::vector<cv::Mat> frames;
    for (int t = 0; t < kFrames; ++t) frames.push_back(fixtures::patternFrame(t, t, cv::Size(64, 48)));
    ASSERT_TRUE(fixtures::writeVideo(clip, frames, 25.0));
    const std::string notAVideo = dir.file("notes.txt");
    ASSERT_TRUE(fixtures::writeFile(notAVideo, "not a video\n"));
    ASSERT_FALSE(video::kReaders.empty());
    for (const video::Reader& reader : video::kReaders) {
        SCOPED_TRACE(reader.name != nullptr ? reader.name : "(unnamed)");
        ASSERT_NE(reader.name, nullptr);
        ASSERT_NE(reader.opens, nullptr);
        EXPECT_NE(std::string(reader.opens), "");
        ASSERT_NE(reader.open, nullptr) << "a reader without its open function";
        std::string problem;
        const std::unique_ptr<video::FrameSource> source = reader.open(clip, {}, problem);
        ASSERT_NE(source, nullptr) << problem;
        cv::Mat frame;
        int read = 0;
        while (source->read(frame)) ++read;
        EXPECT_EQ(read, kFrames);
        EXPECT_NE(std::string(video::kNotAVideo).find(reader.name), std::string::npos);
        EXPECT_NE(video::readerNames().find(reader.name), std::string::npos);
    }
    // openVideo goes through the table: a file no row opens is refused.
    std::string problem;
    EXPECT_EQ(video::openVideo(notAVideo, {}, problem), nullptr);
    EXPECT_FALSE(problem.empty());
    EXPECT_NE(video::openVideo(clip), nullptr);
}

}  // namespace
