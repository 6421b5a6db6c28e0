// --stats: one row per frame that agrees with the lists of the same run;
// the four lists stay as they are without it.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/outputs/frame_time.hpp"
#include "app/outputs/stats_csv.hpp"
#include "tests/app/analysis_runs.hpp"

namespace {

using Row = std::map<std::string, std::string>;

// RFC 4180 fields of one line.
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The rows of a statistics file, each by its header's column names.
std::vector<Row> readStats(const std::string& path, std::vector<std::string>* header = nullptr) {
    std::ifstream in(path);
    std::string line;
    std::vector<Row> rows;
    if (!std::getline(in, line)) return rows;
    const std::vector<std::string> columns = csvFields(line);
    if (header != nullptr) *header = columns;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = csvFields(line);
        EXPECT_EQ(fields.size(), columns.size()) << line;
        Row row;
        for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) row[columns[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

// The frames a boundary ends a shot at: every shot's last frame but the
// video's last.
std::vector<int> boundaries(const std::string& shotList) {
    std::vector<int> lasts;
    for (const std::vector<int>& line : runs::numberLines(shotList))
        if (line.size() == 5) lasts.push_back(line[1]);
    if (!lasts.empty()) lasts.pop_back();
    return lasts;
}

// Checks a statistics file against the shot list of the same run: a row per
// frame, in order, and the placed rows exactly the boundaries.
void expectAgreesWithShotList(const std::vector<Row>& rows, const std::string& shotList) {
    const std::vector<std::vector<int>> shots = runs::numberLines(shotList);
    ASSERT_FALSE(shots.empty());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(shots.back()[1]));
    std::vector<int> placed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ASSERT_EQ(row.at("frame"), std::to_string(i + 1));
        const bool cut = row.at("cut") == "placed", gradual = row.at("gradual") == "placed";
        EXPECT_FALSE(cut && gradual) << "frame " << i + 1;
        if (cut || gradual) placed.push_back(static_cast<int>(i + 1));
        // Every decision says why.
        EXPECT_EQ(row.at("cut").empty(), row.at("cut_reason").empty()) << "frame " << i + 1;
        EXPECT_EQ(row.at("gradual").empty(), row.at("gradual_reason").empty()) << "frame " << i + 1;
    }
    EXPECT_EQ(placed, boundaries(shotList));
}

TEST(Stats, RowsAgreeWithTheListsOfTheRun) {
    fixtures::TempDir dir;
    const fixtures::ProcessResult r =
        runs::analyse(runs::clipPath(), {"--stats", "--json", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, runs::kThreeLines);
    std::vector<std::string> header;
    const std::vector<Row> rows = readStats(dir.file("clip_stats.csv"), &header);
    EXPECT_EQ(header.front(), "frame");
    const std::string shotList = fixtures::readFile(dir.file("clip_shots.txt"));
    expectAgreesWithShotList(rows, shotList);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(runs::kClipFrames));

    // Frame F's similarity is that of the pair (F, F + 1): none for the last
    // frame. The moving average is measured from the sixth pair to the
    // sixth-last; the ends are left empty, not given their fixed values.
    EXPECT_TRUE(rows.back().at("combined").empty());
    EXPECT_FALSE(rows[runs::kClipFrames - 2].at("combined").empty());
    for (int f = 1; f <= runs::kClipFrames; ++f) {
        const bool measured = f >= 6 && f <= runs::kClipFrames - 6;
        EXPECT_EQ(rows[static_cast<std::size_t>(f - 1)].at("moving_average").empty(), !measured)
            << "frame " << f;
    }
    // Times as every other export gives them: when each frame starts.
    EXPECT_EQ(rows.front().at("time"), "00:00:00.000");
    shotscene::FrameRate rate;
    rate.decimal = static_cast<float>(runs::clipLayout().fps);
    for (int f : {1, 25, runs::kClipFrames})
        EXPECT_EQ(rows[static_cast<std::size_t>(f - 1)].at("time"), shotscene::frameTime(f, rate)->timecode);

    // The fade's boundary carries its score, span and check values.
    const int fadeBoundary = boundaries(shotList)[runs::kClipFadeJoin];
    const Row& fade = rows[static_cast<std::size_t>(fadeBoundary - 1)];
    EXPECT_EQ(fade.at("gradual"), "placed");
    EXPECT_GT(std::stod(fade.at("gradual_score")), 0.3);
    EXPECT_LE(std::stoi(fade.at("gradual_first")), fadeBoundary);
    EXPECT_GE(std::stoi(fade.at("gradual_last")), fadeBoundary);
    EXPECT_LT(std::stod(fade.at("end_similarity")), 0.02);
}

// Drops that placed no cut are each told with the rule that held them back.
TEST(Stats, DropsWithoutACutSayWhy) {
    struct Case {
        const char* name;
        fixtures::ClipLayout clip;
        bool plain;         // frames of one flat colour each: no keypoints
        int shotEndingAt;   // the drop at the last frame of this shot
        const char* cut;    // what the row says
        const char* reason; // part of its reason
    };
    fixtures::ClipLayout quiet;  // a 5-frame shot: its end is inside the quiet time
    quiet.shots = {{30, 0}, {5, 1}, {40, 2}};
    fixtures::ClipLayout plain;
    plain.shots = {{30, 0}, {30, 1}};
    const Case cases[] = {
        {"quiet", quiet, false, 1, "quiet time", "quiet time of 12 frames after the cut at frame 30"},
        {"plain", plain, true, 0, "no candidate", "no good keypoint match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        std::vector<cv::Mat> frames = fixtures::renderClip(c.clip);
        if (c.plain) {
            int f = 0;
            for (std::size_t s = 0; s < c.clip.shots.size(); ++s)
                for (int k = 0; k < c.clip.shots[s].frames; ++k)
                    frames[static_cast<std::size_t>(f++)] =
                        cv::Mat(c.clip.size, CV_8UC3, s % 2 ? cv::Scalar(200, 40, 40) : cv::Scalar(40, 40, 200));
        }
        const std::string video = dir.file(std::string(c.name) + ".avi");
        ASSERT_TRUE(fixtures::writeVideo(video, frames, c.clip.fps));
        const fixtures::ProcessResult r = runs::analyse(video, {"--stats"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Row> rows = readStats(dir.file(std::string(c.name) + "_stats.csv"));
        const std::string shotList = fixtures::readFile(dir.file(std::string(c.name) + "_shots.txt"));
        expectAgreesWithShotList(rows, shotList);
        const int frame = fixtures::lastFrameOfShot(c.clip, c.shotEndingAt);
        const Row& row = rows.at(static_cast<std::size_t>(frame - 1));
        EXPECT_EQ(row.at("cut"), c.cut) << "frame " << frame;
        EXPECT_NE(row.at("cut_reason").find(c.reason), std::string::npos) << row.at("cut_reason");
    }
}

// A reason that a spreadsheet would take for a formula is written as text,
// as in every CSV the tools write; the other fields and the columns stay.
TEST(Stats, ReasonsAreNeverFormulas) {
    struct Case {
        std::string reason, field;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-0.2 below the average", "'-0.2 below the average"},
        {"@once", "'@once"},
        {"below 0.01, and a, comma", "\"below 0.01, and a, comma\""},
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        shotscene::FrameStats row;
        row.frame = 7;
        row.cut = "no";
        row.cutReason = c.reason;
        row.gradual = "no";
        row.gradualReason = c.reason;
        const std::string line = shotscene::statsRow(row);
        EXPECT_EQ(line, "7,,,,no," + c.field + ",no," + c.field + ",,,,,,\n");
        const std::vector<std::string> fields = csvFields(line.substr(0, line.size() - 1));
        ASSERT_EQ(fields.size(), csvFields(shotscene::kStatsColumns).size());
    }
}

TEST(Stats, ANamedFileAndTheListsUnchanged) {
    fixtures::TempDir dir, elsewhere;
    const fixtures::ProcessResult plain = runs::analyse(runs::clipPath(), {"-o", dir.path()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> lists;
    for (const char* suffix : runs::kListSuffixes)
        lists.push_back(fixtures::readFile(dir.file(std::string("clip") + suffix)));
    // The file named after --stats; the video stays the last argument.
    const std::string named = elsewhere.file("frames.csv");
    const fixtures::ProcessResult r =
        runs::analyse(runs::clipPath(), {"--stats", named, "--report", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip_stats.csv")));
    expectAgreesWithShotList(readStats(named), fixtures::readFile(dir.file("clip_shots.txt")));
    for (std::size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(fixtures::readFile(dir.file(std::string("clip") + runs::kListSuffixes[i])), lists[i])
            << runs::kListSuffixes[i];
    // Nothing of the private folder is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();

    // A named file in a folder that does not exist fails before the analysis.
    const fixtures::ProcessResult bad =
        runs::analyse(runs::clipPath(), {"--stats", elsewhere.file("no/such/dir/x.csv"), "-o", dir.path()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("no/such/dir"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out.find("Shot segmentation"), std::string::npos);
}

// The file is optional: the argument after --stats is the file only when
// it is not an option and not the last one (the video).
TEST(Stats, WhereTheFileGoes) {
    struct Case {
        std::vector<std::string> before, after;  // arguments around the video
        const char* file;                        // in the folder; "" for clip_stats.csv
    };
    const Case cases[] = {
        {{"--stats"}, {}, ""},
        {{}, {"--stats"}, ""},
        {{"--stats", "--quiet"}, {}, ""},
        {{"--stats=named.csv"}, {}, "named.csv"},
        {{"--stats", "named.csv"}, {}, "named.csv"},
    };
    for (const Case& c : cases) {
        fixtures::TempDir dir;
        std::vector<std::string> argv = {runs::kTool, "-o", dir.path()};
        for (const std::string& a : c.before)
            argv.push_back(a.find("named.csv") != std::string::npos && a[0] != '-' ? dir.file(a)
                           : a.rfind("--stats=", 0) == 0 ? "--stats=" + dir.file(a.substr(8))
                                                         : a);
        argv.push_back(runs::clipPath());
        argv.insert(argv.end(), c.after.begin(), c.after.end());
        SCOPED_TRACE(::testing::PrintToString(argv));
        const fixtures::ProcessResult r = fixtures::runProcess(runs::kTool, argv);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string expected = dir.file(*c.file ? c.file : "clip_stats.csv");
        EXPECT_EQ(readStats(expected).size(), static_cast<std::size_t>(runs::kClipFrames)) << expected;
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            files += entry.path().extension() == ".csv";
        EXPECT_EQ(files, 1u);
    }
}

// The single pass with workers and the strictly sequential order reach the
// same decisions by different roads (recorded windows or windows read
// again): the statistics are the same, byte for byte.
TEST(Stats, SameForAnyThreadCount) {
    fixtures::TempDir dir;
    const std::string video = dir.file("mixed.avi");
    ASSERT_TRUE(fixtures::writeMixedClip(video));
    std::vector<std::string> stats;
    for (const char* threads : {"1", "3"}) {
        const std::string file = dir.file(std::string("stats-") + threads + ".csv");
        const fixtures::ProcessResult r = runs::analyse(video, {"--threads", threads, "--stats=" + file});
        ASSERT_EQ(r.status, 0) << r.err;
        stats.push_back(fixtures::readFile(file));
    }
    EXPECT_FALSE(stats[0].empty());
    EXPECT_EQ(stats[0], stats[1]);
    // The clip's gradual candidates reached the checks.
    EXPECT_NE(stats[0].find(",placed,\"gradual transition: "), std::string::npos);
}

// On the development footage: with --stats and --report the four lists are
// those of the reference results, and the statistics agree with them.
TEST(Stats, MediaClipsAgreeWithTheirLists) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    fixtures::TempDir dir;
    // Each clip by its file under the footage folder.
    const std::pair<const char*, const char*> clips[] = {
        {"dev01_cuts_fades", "dev01_cuts_fades.mp4"},
        {"dev02_wipes_dissolves", "dev02_wipes_dissolves.mp4"},
        {"dev03_short_shots", "dev03_short_shots.mp4"},
        {"fades", "fades.mp4"},
        {"testvideo", "testvideo.mp4"},
        {"trailer-clip", "trailer-clip.mp4"},
        {"issue-195-aspect-ratio", "raw/issue-195-aspect-ratio.mp4"},
        {"issue-236-split-copy", "raw/issue-236-split-copy.mkv"},
    };
    for (const auto& [clip, file] : clips) {
        SCOPED_TRACE(clip);
        if (!std::filesystem::exists(media + "/" + file)) continue;
        const std::string video = dir.file(std::string(clip) + std::filesystem::path(file).extension().string());
        std::filesystem::create_symlink(media + "/" + file, video);
        const fixtures::ProcessResult r = runs::analyse(video, {"--stats", "--report", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* suffix : runs::kListSuffixes) {
            const std::string expected = media + "/expected/" + clip + suffix;
            if (std::filesystem::exists(expected)) {
                EXPECT_EQ(fixtures::readFile(dir.file(std::string(clip) + suffix)),
                          fixtures::readFile(expected))
                    << suffix;
            }
        }
        expectAgreesWithShotList(readStats(dir.file(std::string(clip) + "_stats.csv")),
                                 fixtures::readFile(dir.file(std::string(clip) + "_shots.txt")));
    }
}

}  // namespace
