// Times on variable-frame-rate video come from the frames' own timestamps:
// every time the subtitle files and the exports write is checked against
// what ffprobe says of each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/analysis_runs.hpp"
#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"

namespace {

constexpr double kMillisecond = 1e-3;

// Presentation time of every frame, from the first frame's.
std::vector<double> probedTimes(const std::string& video) {
    const fixtures::ProcessResult r = fixtures::runProcess(
        inputs::kFfprobe, {inputs::kFfprobe, "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                           "frame=pts_time", "-of", "csv=p=0", video});
    std::vector<double> times;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos) line.resize(comma);
        if (!line.empty()) times.push_back(std::stod(line));
    }
    for (std::size_t i = 1; i < times.size(); ++i) times[i] -= times[0];
    if (!times.empty()) times[0] = 0.0;
    return times;
}

double seconds(const std::string& timecode) {
    int h = 0, m = 0;
    double s = 0.0;
    std::sscanf(timecode.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600.0 + m * 60.0 + s;
}

// Start and end of every entry of a subtitle file, in seconds.
std::vector<std::pair<double, double>> subtitleTimes(const std::string& path) {
    std::vector<std::pair<double, double>> entries;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t arrow = line.find(" --> ");
        if (arrow != std::string::npos)
            entries.emplace_back(seconds(line.substr(0, arrow)), seconds(line.substr(arrow + 5)));
    }
    return entries;
}

// Frames (first, last) of every line of a shot or scene list.
std::vector<std::pair<int, int>> spans(const std::string& path) {
    std::vector<std::pair<int, int>> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int first = 0, last = 0;
        if (fields >> first >> last) result.emplace_back(first, last);
    }
    return result;
}

TEST(VariableRateTimes, EveryWrittenTimeIsTheFramesOwn) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string d = dir.path();
    const struct {
        const char* name;
        std::string video;
    } cases[] = {
        // 25 fps for two seconds, then 5 fps.
        {"two rates", inputs::variableRate(d, "mp4")},
        // A pause of two seconds in the middle of a 25 fps recording.
        {"a pause", inputs::timestampGap(d)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.video.empty());
        const std::vector<double> t = probedTimes(c.video);
        ASSERT_GT(t.size(), 100u);
        const std::string base = c.video.substr(0, c.video.rfind('.'));
        const fixtures::ProcessResult r = runs::analyse(c.video, {"--json", "--csv"});
        ASSERT_EQ(r.status, 0) << r.err;

        // Frame F (from 1) is shown from t[F - 1] to t[F]; the last frame
        // until the end the container gives it, after its own time.
        auto endOf = [&](int frame) {
            return frame < static_cast<int>(t.size()) ? t[frame] : t.back();
        };
        auto expectEnd = [&](double written, int frame) {
            if (frame < static_cast<int>(t.size()))
                EXPECT_NEAR(written, t[frame], kMillisecond) << "end of frame " << frame;
            else
                EXPECT_GT(written, t.back()) << "end of the last frame";
        };

        // Subtitles: each entry from the end of its first frame to the end
        // of its last, as F / rate is at a constant rate.
        for (const char* list : {"_shots", "_scenes"}) {
            SCOPED_TRACE(list);
            const std::vector<std::pair<int, int>> s = spans(base + list + ".txt");
            const std::vector<std::pair<double, double>> times = subtitleTimes(base + list + ".srt");
            ASSERT_EQ(times.size(), s.size());
            for (std::size_t i = 0; i < s.size(); ++i) {
                EXPECT_NEAR(times[i].first, endOf(s[i].first), kMillisecond) << "entry " << i + 1;
                expectEnd(times[i].second, s[i].second);
            }
        }

        // JSON and CSV: a span from its first frame's time to the end of its
        // last frame.
        const nlohmann::json json = nlohmann::json::parse(fixtures::readFile(base + "_analysis.json"));
        EXPECT_EQ(json["video"]["timing"], "timestamps");
        ASSERT_GE(json["shots"].size(), 2u) << "the fixture's cuts are found";
        for (const nlohmann::json& shot : json["shots"]) {
            const int first = shot["first_frame"], last = shot["last_frame"];
            EXPECT_NEAR(shot["start_seconds"].get<double>(), t[first - 1], kMillisecond) << first;
            expectEnd(shot["end_seconds"].get<double>(), last);
        }
        std::istringstream csv(fixtures::readFile(base + "_shots.csv"));
        std::string row;
        std::getline(csv, row);  // header
        const std::vector<std::pair<int, int>> shots = spans(base + "_shots.txt");
        for (const auto& [first, last] : shots) {
            ASSERT_TRUE(std::getline(csv, row));
            std::vector<std::string> cells;
            std::istringstream fields(row);
            for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
            ASSERT_GE(cells.size(), 7u);
            EXPECT_NEAR(seconds(cells[2]), t[first - 1], kMillisecond) << row;
            EXPECT_NEAR(std::stod(cells[3]), t[first - 1], kMillisecond) << row;
            expectEnd(std::stod(cells[6]), last);
        }
    }
}

TEST(VariableRateTimes, ConstantRateVideoKeepsTheRate) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string video = inputs::constantRate(dir.path());
    ASSERT_FALSE(video.empty());
    const fixtures::ProcessResult r = runs::analyse(video, {"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string base = video.substr(0, video.rfind('.'));
    EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(base + "_analysis.json"))["video"]["timing"],
              "constant");
}

}  // namespace
