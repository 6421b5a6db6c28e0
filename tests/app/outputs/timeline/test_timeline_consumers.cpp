// The timelines of whole runs, loaded with OpenTimelineIO and its CMX 3600
// adapter, the library editors and pipelines read them with: on every clip
// of the development footage with both methods, on a clip of our own and on
// variable-rate video. What the library reads must be the run's result: the
// clips tile the video as the shots do, each transition spans what the JSON
// gives for its gradual boundary (within half of either shot), each scene is
// a marker over its frames.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/analysis_runs.hpp"
#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"
#include "support/timeline_tools.hpp"

namespace {

using nlohmann::json;

// Skips where OpenTimelineIO's sources are absent; fails where they are but
// do not build.
#define REQUIRE_TIMELINE_TOOLS()                                                       \
    do {                                                                               \
        const fixtures::TimelineTools& tools = fixtures::timelineTools();              \
        if (!tools.present) GTEST_SKIP() << "../shared/tools/opentimelineio absent"; \
        ASSERT_EQ(tools.problem, "");                                                  \
    } while (false)

const char* const kMethods[] = {"similarity", "extended"};

// Where frame F (from 1; frame count + 1 for the end) starts on the
// timeline, in its frames: F - 1 at a constant rate.
using Position = std::function<long long(int)>;
long long constantPosition(int frame) { return frame - 1; }

// What the run's JSON says, as the timelines must show it.
struct Expected {
    int frames = 0;
    double rate = 0.0;  // the exact rate
    struct Shot {
        int first, last;
        bool gradual;
        int transitionFirst, transitionLast;
    };
    std::vector<Shot> shots;
    std::vector<std::pair<int, int>> scenes;
};

Expected fromJson(const std::string& path) {
    const json doc = json::parse(fixtures::readFile(path));
    Expected e;
    e.frames = doc["video"]["frame_count"];
    int num = 0, den = 1;
    const std::string fraction = doc["video"]["frame_rate_fraction"];
    EXPECT_EQ(std::sscanf(fraction.c_str(), "%d/%d", &num, &den), 2) << fraction;
    e.rate = static_cast<double>(num) / den;
    for (const json& s : doc["shots"]) {
        const bool gradual = s["begins_with"] == "gradual";
        EXPECT_TRUE(!gradual || s["transition"].is_object()) << "a gradual boundary without its span";
        e.shots.push_back({s["first_frame"], s["last_frame"], gradual,
                           gradual ? s["transition"]["first_frame"].get<int>() : 0,
                           gradual ? s["transition"]["last_frame"].get<int>() : 0});
    }
    for (const json& s : doc["scenes"]) e.scenes.emplace_back(s["first_frame"], s["last_frame"]);
    return e;
}

// The dissolve into shot k on the timeline, [from, to) in its frames: the
// transition's frames, at most half of either neighbouring shot.
std::pair<long long, long long> dissolveSpan(const Expected& e, std::size_t k, const Position& pos) {
    const Expected::Shot& before = e.shots[k - 1];
    const Expected::Shot& shot = e.shots[k];
    const int boundary = before.last;
    const int in = std::min(boundary - shot.transitionFirst + 1, (before.last - before.first + 1) / 2);
    const int out = std::min(shot.transitionLast - boundary, (shot.last - shot.first + 1) / 2);
    return {pos(shot.first - in), pos(shot.first + out)};
}

// The library's reading of one timeline against the run. `edl`: the
// adapter lays a dissolve after the cut into the incoming clip, so only the
// spans on the record side are compared, which both forms share.
void expectTimelineOfRun(const fixtures::LoadedTimeline& t, const Expected& e, const Position& pos,
                         bool edl) {
    SCOPED_TRACE(t.path);
    ASSERT_TRUE(t.loaded) << t.message;
    EXPECT_EQ(t.tracks, 1);
    EXPECT_EQ(t.duration, static_cast<double>(pos(e.frames + 1)));
    ASSERT_EQ(t.clips.size(), e.shots.size());
    // The clips tile the timeline, each at its own place in the video.
    std::vector<long long> record;  // where each clip starts on the track
    long long at = 0;
    for (const auto& clip : t.clips) {
        EXPECT_EQ(clip.start, static_cast<double>(at)) << "a clip not at its place in the video";
        record.push_back(at);
        at += static_cast<long long>(clip.frames);
    }
    EXPECT_EQ(at, pos(e.frames + 1));
    std::vector<std::pair<long long, long long>> transitions, expected;
    for (const auto& tr : t.transitions) {
        ASSERT_LT(tr.before, record.size());
        const long long cut = record[tr.before];
        transitions.emplace_back(cut - static_cast<long long>(tr.in), cut + static_cast<long long>(tr.out));
    }
    for (std::size_t k = 0; k < e.shots.size(); ++k) {
        if (e.shots[k].gradual) expected.push_back(dissolveSpan(e, k, pos));
        // Every shot's own frames lie where the clip covers them.
        if (!edl) {
            EXPECT_EQ(t.clips[k].start, static_cast<double>(pos(e.shots[k].first)));
            EXPECT_EQ(t.clips[k].frames, static_cast<double>(pos(e.shots[k].last + 1) - pos(e.shots[k].first)));
        }
    }
    EXPECT_EQ(transitions, expected) << "transitions not at the gradual boundaries' spans";
    if (edl) return;
    ASSERT_EQ(t.markers.size(), e.scenes.size());
    for (std::size_t i = 0; i < e.scenes.size(); ++i) {
        EXPECT_EQ(t.markers[i].name, "Scene " + std::to_string(i + 1));
        EXPECT_EQ(t.markers[i].start, static_cast<double>(pos(e.scenes[i].first)));
        EXPECT_EQ(t.markers[i].frames,
                  static_cast<double>(pos(e.scenes[i].second + 1) - pos(e.scenes[i].first)));
    }
}

// Analyses `video` into `dir` with the timelines and the JSON, then loads
// both timelines; the EDL at the OTIO timeline's rate.
void expectRunLoads(const std::string& video, const std::string& dir, const std::string& stem,
                    const char* method, const Position& pos = constantPosition,
                    double expectedRate = 0.0) {
    SCOPED_TRACE(std::string(stem) + " --method " + method);
    std::filesystem::create_directories(dir);
    const fixtures::ProcessResult r = runs::analyse(
        video, {"--quiet", "--method", method, "--json", "--edl", "--otio", "-o", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const Expected e = fromJson(dir + "/" + stem + "_analysis.json");
    // The EDL is read at the rate it counts: the video's exact rate.
    const double rate = expectedRate > 0.0 ? expectedRate : e.rate;
    const auto loaded =
        fixtures::loadTimelines({dir + "/" + stem + ".otio", dir + "/" + stem + ".edl"}, rate);
    ASSERT_EQ(loaded.size(), 2u);
    expectTimelineOfRun(loaded[0], e, pos, false);
    expectTimelineOfRun(loaded[1], e, pos, true);
    constexpr double kPrinted = 1e-4;  // the loader prints six digits
    EXPECT_NEAR(loaded[0].rate, rate, kPrinted * rate);
}

// One clip of the footage (and of its raw/ folder) per test, so that they
// run side by side.
class FootageTimelines : public ::testing::TestWithParam<const char*> {};

TEST_P(FootageTimelines, LoadWithBothMethods) {
    REQUIRE_TIMELINE_TOOLS();
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    const std::filesystem::path video = media + "/" + GetParam();
    ASSERT_TRUE(std::filesystem::exists(video)) << video;
    fixtures::TempDir dir;
    for (const char* method : kMethods)
        expectRunLoads(video.string(), dir.file(method), video.stem().string(), method);
}

INSTANTIATE_TEST_SUITE_P(Clips, FootageTimelines,
                         ::testing::Values("dev01_cuts_fades.mp4", "dev02_wipes_dissolves.mp4",
                                           "dev03_short_shots.mp4", "fades.mp4", "testvideo.mp4",
                                           "trailer-clip.mp4", "raw/issue-195-aspect-ratio.mp4",
                                           "raw/issue-236-split-copy.mkv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(TimelineConsumers, SyntheticClipWithBothMethods) {
    REQUIRE_TIMELINE_TOOLS();
    fixtures::TempDir dir;
    for (const char* method : kMethods) expectRunLoads(runs::clipPath(), dir.file(method), "clip", method);
}

// Presentation times of every frame from the first, by ffprobe, and the
// end of the last frame (its time plus its duration).
std::vector<double> probedTimes(const std::string& video) {
    const fixtures::ProcessResult r = fixtures::runProcess(
        inputs::kFfprobe, {inputs::kFfprobe, "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                           "frame=pts_time,duration_time,pkt_duration_time", "-of", "default=nw=1", video});
    std::vector<double> times;
    std::istringstream in(r.out);
    double lastDuration = 0.0;
    for (std::string line; std::getline(in, line);) {
        double value = 0.0;
        if (std::sscanf(line.c_str(), "pts_time=%lf", &value) == 1) times.push_back(value);
        if (std::sscanf(line.c_str(), "duration_time=%lf", &value) == 1 ||
            std::sscanf(line.c_str(), "pkt_duration_time=%lf", &value) == 1)
            lastDuration = value;
    }
    if (!times.empty()) {
        const double zero = times[0];
        for (double& t : times) t -= zero;
        times.push_back(times.back() + lastDuration);
    }
    return times;
}

// A 25 fps stream whose frames after the 60th are each shown twice as long:
// its average rate is 15.6 fps, its nominal rate 25. The timelines count
// 25 fps, and every frame lies where its timestamp falls.
TEST(TimelineConsumers, VariableRateVideoAtItsNominalRate) {
    REQUIRE_TIMELINE_TOOLS();
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string source = inputs::constantRate(dir.path());
    ASSERT_FALSE(source.empty());
    const std::string video = dir.file("doubled.mp4");
    std::vector<std::string> args = {"-i", source, "-vf", "setpts='if(lt(N,60),N,60+2*(N-60))/25/TB'",
                                     "-fps_mode", "passthrough"};
    args.insert(args.end(), inputs::kH264.begin(), inputs::kH264.end());
    args.push_back(video);
    ASSERT_TRUE(inputs::ffmpeg(args));
    const std::vector<double> times = probedTimes(video);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(inputs::kContentFrames) + 1);
    const Position pos = [&](int frame) { return std::llround(times[frame - 1] * inputs::kFps); };
    for (const char* method : kMethods)
        expectRunLoads(video, dir.file(method), "doubled", method, pos, inputs::kFps);
}

}  // namespace
