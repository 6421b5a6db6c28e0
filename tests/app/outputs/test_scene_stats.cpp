// --stats with sequential scene grouping: the scene evidence per shot in a
// file of its own, agreeing with the JSON of the same run; with voting no
// such file; a write refused leaves nothing.
#include <cmath>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/outputs/scene_stats_csv.hpp"
#include "tests/app/analysis_runs.hpp"

namespace {

using nlohmann::json;

// The comma-separated fields of a line, empty ones kept (nothing is quoted).
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Six significant digits in the file, the full double in the JSON.
void expectNear(const std::string& field, const json& value, const std::string& what) {
    const double expected = value.get<double>();
    EXPECT_NEAR(std::stod(field), expected, 1e-5 * std::max(1.0, std::abs(expected))) << what;
}

// Each row against the JSON's shots: frames, and for every shot after the
// first its scene_evidence; the starts are the scenes' first shots.
void expectAgreesWithJson(const std::string& csv, const json& analysis) {
    const std::vector<std::string> lines = linesOf(csv);
    const json& shots = analysis["shots"];
    ASSERT_EQ(lines.size(), shots.size() + 1);
    EXPECT_EQ(lines[0], shotscene::kSceneStatsColumns);
    std::vector<int> starts;
    for (std::size_t k = 0; k < shots.size(); ++k) {
        SCOPED_TRACE("shot " + std::to_string(k + 1));
        const std::vector<std::string> row = fields(lines[k + 1]);
        ASSERT_EQ(row.size(), 7u) << lines[k + 1];
        EXPECT_EQ(row[0], std::to_string(k + 1));
        EXPECT_EQ(row[1], std::to_string(shots[k]["first_frame"].get<int>()));
        EXPECT_EQ(row[2], std::to_string(shots[k]["last_frame"].get<int>()));
        if (k == 0) {
            // The video's start is no decision.
            EXPECT_EQ(lines[1], "1,1," + row[2] + ",,,,");
            EXPECT_FALSE(shots[k].contains("scene_evidence"));
            continue;
        }
        ASSERT_TRUE(shots[k].contains("scene_evidence"));
        const json& e = shots[k]["scene_evidence"];
        EXPECT_EQ(row[3], e["starts_scene"].get<bool>() ? "yes" : "no");
        if (e["starts_scene"].get<bool>()) starts.push_back(static_cast<int>(k + 1));
        expectNear(row[4], e["distance_across"], "across");
        expectNear(row[5], e["distance_within"], "within");
        expectNear(row[6], e["margin"], "margin");
    }
    std::vector<int> firstShots;
    for (std::size_t i = 1; i < analysis["scenes"].size(); ++i)
        firstShots.push_back(analysis["scenes"][i]["first_shot"].get<int>());
    EXPECT_EQ(starts, firstShots);
}

// Sequential grouping, asked for by name or by the extended method, writes
// the file; voting does not (and its JSON has no evidence).
TEST(SceneStats, RowsAgreeWithTheJsonOnlyWhenGroupedSequentially) {
    struct Case {
        std::vector<std::string> options;
        bool written;
    };
    const Case cases[] = {
        {{"--scene-method", "sequential"}, true},
        {{"--method", "extended"}, true},
        {{}, false},
        {{"--method", "extended", "--scene-method", "voting"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        fixtures::TempDir dir;
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--stats", "--json", "-o", dir.path()});
        const fixtures::ProcessResult r = runs::analyse(runs::clipPath(), options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        const json analysis = json::parse(fixtures::readFile(dir.file("clip_analysis.json")), nullptr, false);
        ASSERT_FALSE(analysis.is_discarded());
        EXPECT_TRUE(std::filesystem::exists(dir.file("clip_stats.csv")));
        EXPECT_EQ(std::filesystem::exists(dir.file("clip_scene_stats.csv")), c.written);
        if (c.written) {
            expectAgreesWithJson(fixtures::readFile(dir.file("clip_scene_stats.csv")), analysis);
        } else {
            for (const json& shot : analysis["shots"]) EXPECT_FALSE(shot.contains("scene_evidence"));
        }
    }
}

// With --stats=FILE the per-frame statistics go where named, the scene
// evidence beside the lists.
TEST(SceneStats, BesideTheListsWhenTheStatisticsAreNamed) {
    fixtures::TempDir dir, elsewhere;
    const fixtures::ProcessResult r = runs::analyse(
        runs::clipPath(),
        {"--scene-method", "sequential", "--stats=" + elsewhere.file("frames.csv"), "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(elsewhere.file("frames.csv")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("clip_scene_stats.csv")));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("clip_scene_stats.csv")));
}

// A folder in the way of the file: the run fails naming it and writes
// nothing, not even the lists it had completed.
TEST(SceneStats, ARefusedWriteLeavesNothing) {
    fixtures::TempDir dir;
    std::filesystem::create_directories(dir.file("clip_scene_stats.csv/keep"));
    const fixtures::ProcessResult r =
        runs::analyse(runs::clipPath(), {"--scene-method", "sequential", "--stats", "-o", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.file("clip_scene_stats.csv")), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"clip_scene_stats.csv"});
}

// On a clip of the development footage with several scenes.
TEST(SceneStats, MediaClipAgreesWithTheJson) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    fixtures::TempDir dir;
    const fixtures::ProcessResult r =
        runs::analyse(media + "/dev01_cuts_fades.mp4",
                      {"--method", "extended", "--stats", "--json", "--quiet", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json analysis =
        json::parse(fixtures::readFile(dir.file("dev01_cuts_fades_analysis.json")), nullptr, false);
    ASSERT_FALSE(analysis.is_discarded());
    expectAgreesWithJson(fixtures::readFile(dir.file("dev01_cuts_fades_scene_stats.csv")), analysis);
}

}  // namespace
