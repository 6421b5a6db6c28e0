// --json and --csv: the same shots and scenes as the lists of the same run,
// with times as FFmpeg counts them: frames F..L from (F - 1) / rate to L / rate.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/outputs/csv_export.hpp"
#include "app/outputs/json_export.hpp"
#include "tests/app/analysis_runs.hpp"
#include "tests/app/bad_input.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace {

using nlohmann::json;

// The start and end timecodes of every entry of a subtitle file, in order.
std::vector<std::pair<std::string, std::string>> subtitleTimes(const std::string& srt) {
    std::vector<std::pair<std::string, std::string>> times;
    std::istringstream in(srt);
    for (std::string line; std::getline(in, line);) {
        // Cue numbers and text lines hold no arrow and are skipped. The separator is five
        // characters long, so the end time begins at arrow + 5.
        const std::size_t arrow = line.find(" --> ");
        if (arrow != std::string::npos) times.emplace_back(line.substr(0, arrow), line.substr(arrow + 5));
    }
    return times;
}

// Keeps empty fields, which the tests rely on to find columns by position: "1,1,,,10" gives "1",
// "1", "", "", "10". Quotes have no special meaning here, so it suits only rows whose cells hold
// no comma.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    // What follows the last comma. If the line ends in a comma, start equals the line's length,
    // which substr accepts, and the last field is empty.
    fields.push_back(line.substr(start));
    return fields;
}

// Appends " n" (a separate step: GCC 12 warns falsely on " " + to_string).
void appendNumber(std::string& text, int n) {
    text += ' ';
    text += std::to_string(n);
}

// A newline at the very end adds no empty last entry, so the size is the number of rows. Empty
// text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// One run with --json --csv into a folder of its own, read back.
struct ExportRun {
    fixtures::TempDir dir;
    fixtures::ProcessResult process;
    std::string shots, shotSubtitles, scenes, sceneSubtitles, shotsCsv, scenesCsv;
    json analysis;

    // ASSERT macros cannot be used in a constructor, so the process result is only stored here and
    // a test checks its status.
    ExportRun() {
        process = runs::analyse(runs::clipPath(), {"--json", "--csv", "-o", dir.path()});
        shots = fixtures::readFile(dir.file("clip_shots.txt"));
        shotSubtitles = fixtures::readFile(dir.file("clip_shots.srt"));
        scenes = fixtures::readFile(dir.file("clip_scenes.txt"));
        sceneSubtitles = fixtures::readFile(dir.file("clip_scenes.srt"));
        shotsCsv = fixtures::readFile(dir.file("clip_shots.csv"));
        scenesCsv = fixtures::readFile(dir.file("clip_scenes.csv"));
        // With exceptions switched off, broken or empty text gives a discarded value instead of a
        // throw, so the failure shows up in a test and not while the shared run is being built.
        analysis = json::parse(fixtures::readFile(dir.file("clip_analysis.json")), nullptr, false);
    }
};

// The program runs once, at the first call, and the tests that call this share the result. It is
// const so that no test can change what another one reads.
const ExportRun& exportRun() {
    static const ExportRun run;
    return run;
}

// Turns the JSON shots back into the text of the shot list and compares the whole, so a wrong
// number, order or count shows as a difference. Then it checks the times against the frame
// numbers.
TEST(Exports, JsonGivesTheVideoAndTheShotListOfTheRun) {
    const ExportRun& r = exportRun();
    ASSERT_EQ(r.process.status, 0) << r.process.err;
    EXPECT_EQ(r.process.out, runs::kThreeLines);
    ASSERT_FALSE(r.analysis.is_discarded());
    const json& video = r.analysis["video"];
    EXPECT_EQ(video["path"], runs::clipPath());
    EXPECT_EQ(video["frame_count"], runs::kClipFrames);
    EXPECT_EQ(video["frame_rate"], 25.0);
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 240);

    const json& shots = r.analysis["shots"];
    // One line per shot, each ended by a newline: first frame 1, last frame 25 and keyframes 3,
    // 13, 23 would give "1 25 3 13 23".
    std::string rebuilt;
    for (const json& s : shots) {
        // std::to_string is overloaded, so the value must be made an int explicitly. appendNumber
        // takes an int, and there the conversion happens by itself.
        rebuilt += std::to_string(s["first_frame"].get<int>());
        appendNumber(rebuilt, s["last_frame"]);
        for (const json& k : s["keyframes"]) appendNumber(rebuilt, k);
        rebuilt += "\n";
    }
    EXPECT_EQ(rebuilt, r.shots);

    EXPECT_EQ(video["frame_rate_fraction"], "25/1");
    // Each shot ends where the next begins; the first begins at zero.
    std::string previousEnd = "00:00:00.000";
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const json& s = shots[i];
        EXPECT_EQ(s["number"], i + 1);
        EXPECT_EQ(s["start_timecode"], previousEnd) << i;
        // Carried to the next round, where it must equal that shot's start. Comparing the text
        // leaves no room for a gap or an overlap of even a millisecond.
        previousEnd = s["end_timecode"];
        const int first = s["first_frame"], last = s["last_frame"];
        // Frames count from 1 and the last one is included: a shot of frames 26..50 starts at 25 /
        // 25 = 1 s, ends at 50 / 25 = 2 s and lasts 25 / 25 = 1 s.
        EXPECT_DOUBLE_EQ(s["start_seconds"].get<double>(), (first - 1) / 25.0);
        EXPECT_DOUBLE_EQ(s["end_seconds"].get<double>(), last / 25.0);
        EXPECT_DOUBLE_EQ(s["length_seconds"].get<double>(), (last - first + 1) / 25.0);
    }
    EXPECT_EQ(previousEnd, "00:00:07.000");  // 175 frames at 25 fps

    // The subtitle files keep their own times: each entry runs from the end
    // of the shot's first frame to the end of its last.
    const auto subtitles = subtitleTimes(r.shotSubtitles);
    // Must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(subtitles.size(), shots.size());
    for (std::size_t i = 0; i < shots.size(); ++i) {
        // A span of the first frame alone, whose end is the time wanted: for a shot starting at
        // frame 26 the subtitle starts at 26 / 25 = 1.04 s, while the JSON start is 1 s.
        const auto firstFrame = shotscene::spanTimes(shots[i]["first_frame"], shots[i]["first_frame"],
                                                     shotscene::FrameRate{25, 1, 25.0f});
        EXPECT_EQ(subtitles[i].first, firstFrame->end.timecode) << i;
        EXPECT_EQ(subtitles[i].second, shots[i]["end_timecode"]) << i;
    }
}

// A file name need not be UTF-8, which a JSON string must be: `path` then
// shows such bytes as U+FFFD, and `path_bytes` gives the name percent-encoded
// so that it still names the file. A UTF-8 name has `path` alone.
TEST(Exports, JsonNamesAFileWhoseNameIsNotUtf8) {
    fixtures::TempDir dir;
    auto percentDecoded = [](const std::string& text) {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                bytes += text[i];
            }
        }
        return bytes;
    };
    const struct {
        const char* name;
        bool utf8;
    } cases[] = {{"caf\xe9 100%.avi", false}, {"caf\xc3\xa9 100%.avi", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = dir.file(c.name);
        std::filesystem::copy_file(runs::clipPath(), video, std::filesystem::copy_options::overwrite_existing);
        const fixtures::ProcessResult r = runs::analyse(video, {"--quiet", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string base = video.substr(0, video.find('.', dir.path().size()));
        const json doc = json::parse(fixtures::readFile(base + "_analysis.json"));
        const json& v = doc["video"];
        if (c.utf8) {
            EXPECT_EQ(v["path"], video);
            EXPECT_FALSE(v.contains("path_bytes"));
            continue;
        }
        EXPECT_EQ(v["path"], dir.path() + "/caf\xef\xbf\xbd 100%.avi");
        ASSERT_TRUE(v.contains("path_bytes"));
        EXPECT_EQ(v["path_bytes"], dir.path() + "/caf%E9 100%25.avi");
        EXPECT_EQ(percentDecoded(v["path_bytes"]), video);
        EXPECT_TRUE(std::filesystem::exists(percentDecoded(v["path_bytes"])));
    }
}

// Times at exact and decimal rates, in whole milliseconds that never drift
// (the 30000/1001 rate is taken as the fraction, not as 29.97) and never lie
// after the frame they stand for.
TEST(FrameTimes, StartsEndsAndLengthsOfSpans) {
    using shotscene::FrameRate;
    // A rate is numerator, denominator and decimal value. A denominator of 0 means that no
    // fraction is known and the decimal counts.
    struct Case {
        FrameRate rate;
        int first, last;
        const char* start;
        const char* end;
        const char* length;
    };
    // Each timecode is cut from its own exact value, so a length need not equal end minus start as
    // printed. Frames 91..150 at 24000/1001 last 60 * 1001 / 24000 = 2.5025 s, written as 2.502,
    // though 6.256 - 3.753 is 2.503.
    const Case cases[] = {
        {{25, 1, 25.0f}, 1, 25, "00:00:00.000", "00:00:01.000", "00:00:01.000"},
        {{30000, 1001, 29.97003f}, 1, 30, "00:00:00.000", "00:00:01.001", "00:00:01.001"},
        // 107892 frames of NTSC video last 3.6 ms less than an hour; 29.97
        // would give 01:00:00.000.
        {{30000, 1001, 29.97003f}, 107893, 107893, "00:59:59.996", "01:00:00.029", "00:00:00.033"},
        // Cut, not rounded: frame 91 starts at 3.75375 s, and 3.754 would
        // seek to frame 92.
        {{24000, 1001, 23.976f}, 91, 150, "00:00:03.753", "00:00:06.256", "00:00:02.502"},
        // No fraction: the decimal rate.
        {{0, 0, 25.0f}, 26, 50, "00:00:01.000", "00:00:02.000", "00:00:01.000"},
        {{0, 0, 12.5f}, 2, 2, "00:00:00.080", "00:00:00.160", "00:00:00.080"},
        // 100 hours and more keep counting hours.
        {{1, 1, 1.0f}, 360001, 360001, "100:00:00.000", "100:00:01.000", "00:00:01.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " frame " +
                     std::to_string(c.first));
        const auto times = shotscene::spanTimes(c.first, c.last, c.rate);
        // The result is empty when the rate is unusable, so this must hold before it is
        // dereferenced below.
        ASSERT_TRUE(times);
        EXPECT_EQ(times->start.timecode, c.start);
        EXPECT_EQ(times->end.timecode, c.end);
        EXPECT_EQ(times->length.timecode, c.length);
        // The same choice as the code under test has to make: the fraction if there is one, else
        // the decimal, as for {0, 0, 12.5}.
        const double rate = c.rate.den > 0 ? double(c.rate.num) / c.rate.den : c.rate.decimal;
        EXPECT_NEAR(times->start.seconds, (c.first - 1) / rate, 1e-9);
        EXPECT_NEAR(times->end.seconds, c.last / rate, 1e-9);
        // The microseconds are cut as well: they may fall short of the exact start by less than
        // one microsecond, but may not pass it.
        EXPECT_LE(times->start.microseconds * 1e-6, times->start.seconds);
        EXPECT_GT(times->start.microseconds * 1e-6, times->start.seconds - 1e-6);
    }
    // No usable rate at all: no times. A usable fraction wins over a bad decimal.
    for (const FrameRate bad : {FrameRate{0, 0, 0.0f}, FrameRate{1200000, 1, 1200000.0f},
                                FrameRate{25, 0, std::nanf("")}, FrameRate{-25, 1, -25.0f}})
        EXPECT_FALSE(shotscene::spanTimes(1, 2, bad));
    EXPECT_TRUE(shotscene::spanTimes(1, 2, FrameRate{25, 1, 0.0f}));
}

// Compares the shots found with the layout the clip was built from: joins that are hard cuts must
// be found to the frame, the one fade within a tolerance.
TEST(Exports, JsonTellsCutsFromGradualTransitions) {
    const json& shots = exportRun().analysis["shots"];
    const fixtures::ClipLayout& clip = runs::clipLayout();
    // The loop takes shot k to follow join k - 1 of the layout, which holds only if as many shots
    // were found as the clip has.
    ASSERT_EQ(shots.size(), clip.shots.size()) << shots.dump(1);
    EXPECT_EQ(shots[0]["begins_with"], "start");
    for (std::size_t k = 1; k < shots.size(); ++k) {
        // Joins count from 0: join 0 lies between shots[0] and shots[1].
        const int join = static_cast<int>(k) - 1;
        const int boundary = shots[k - 1]["last_frame"];
        // A fade has no single right boundary, so anything from two frames before its first mixed
        // frame to two after its last is accepted.
        if (join == runs::kClipFadeJoin) {
            EXPECT_GE(boundary, fixtures::firstMixedFrame(clip, join) - 2);
            EXPECT_LE(boundary, fixtures::lastMixedFrame(clip, join) + 2);
            EXPECT_EQ(shots[k]["begins_with"], "gradual") << k;
            // The transition spans the boundary and lies about the fade's frames.
            const json& t = shots[k]["transition"];
            ASSERT_TRUE(t.is_object()) << shots[k].dump();
            // The boundary is the last frame of the earlier shot, so the transition must take in
            // that frame and at least the one after it.
            EXPECT_LE(t["first_frame"], boundary);
            EXPECT_GT(t["last_frame"], boundary);
            EXPECT_GE(t["first_frame"], fixtures::firstMixedFrame(clip, join) - 8);
            EXPECT_LE(t["last_frame"], fixtures::lastMixedFrame(clip, join) + 8);
            // Both ends are included: a transition of frames 100..109 has length 10.
            EXPECT_EQ(t["length"], t["last_frame"].get<int>() - t["first_frame"].get<int>() + 1);
            EXPECT_DOUBLE_EQ(t["start_seconds"].get<double>(), (t["first_frame"].get<int>() - 1) / 25.0);
        } else {
            EXPECT_EQ(boundary, fixtures::lastFrameOfShot(clip, join));
            EXPECT_EQ(shots[k]["begins_with"], "cut") << k;
            // A cut has no transition key at all. The const operator[] needs a key that exists, so
            // the absence is tested with contains.
            EXPECT_FALSE(shots[k].contains("transition"));
        }
    }
}

// Rebuilds the text of the scene list from the JSON, as done for the shots, and checks that the
// scenes divide up the shots without gap or overlap.
TEST(Exports, JsonGivesTheSceneListOfTheRun) {
    const ExportRun& r = exportRun();
    const json& scenes = r.analysis["scenes"];
    const json& shots = r.analysis["shots"];
    std::string rebuilt;
    int nextShot = 1;
    bool oneShotScene = false;
    for (const json& s : scenes) {
        // Unlike the shot list, the scene list has newlines between entries and none after the
        // last.
        if (!rebuilt.empty()) rebuilt += "\n";
        rebuilt += std::to_string(s["first_frame"].get<int>());
        appendNumber(rebuilt, s["last_frame"]);
        // A one-shot scene lists its three keyframes; the list pads with 0 0.
        std::vector<int> keyframes = s["keyframes"].get<std::vector<int>>();
        EXPECT_EQ(keyframes.size(), s["first_shot"] == s["last_shot"] ? 3u : 5u);
        oneShotScene = oneShotScene || keyframes.size() == 3;
        // Brings a one-shot scene to the fixed five numbers of a list line: 3, 5, 7 becomes 3 5 7
        // 0 0.
        keyframes.resize(5, 0);
        for (int k : keyframes) appendNumber(rebuilt, k);
        // Scenes take the shots in order, each once.
        EXPECT_EQ(s["first_shot"], nextShot);
        // Has to come before the next check, which uses it: with last_shot 3, nextShot becomes 4,
        // and shots[4 - 2] is shot 3, as the array counts from 0.
        nextShot = s["last_shot"].get<int>() + 1;
        EXPECT_EQ(s["last_frame"], shots[nextShot - 2]["last_frame"]);
    }
    // No shot is left over after the last scene.
    EXPECT_EQ(nextShot, static_cast<int>(shots.size()) + 1);
    EXPECT_EQ(rebuilt, r.scenes);
    // Guards the test itself: without such a scene the padding with zeros would go unchecked.
    EXPECT_TRUE(oneShotScene) << "the clip is meant to give a one-shot scene";

    // A scene's times are those of its first and last shots.
    for (const json& scene : scenes) {
        EXPECT_EQ(scene["start_timecode"], shots[scene["first_shot"].get<int>() - 1]["start_timecode"]);
        EXPECT_EQ(scene["end_timecode"], shots[scene["last_shot"].get<int>() - 1]["end_timecode"]);
    }
}

TEST(Exports, CsvRowsMatchTheLists) {
    const ExportRun& r = exportRun();
    struct Table {
        const std::string& csv;
        const std::string& list;
        const char* header;
        std::size_t keyframeColumns;
        bool confidence;  // a last column: how sure each scene's start is
    };
    const Table tables[] = {
        {r.shotsCsv, r.shots,
         "Shot Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,"
         "End Time (seconds),Length (frames),Length (timecode),Length (seconds),Keyframe 1,"
         "Keyframe 2,Keyframe 3",
         3, false},
        {r.scenesCsv, r.scenes,
         "Scene Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,"
         "End Time (seconds),Length (frames),Length (timecode),Length (seconds),Keyframe 1,"
         "Keyframe 2,Keyframe 3,Keyframe 4,Keyframe 5,Confidence",
         5, true},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.header);
        const std::vector<std::string> rows = lines(t.csv);
        const auto list = runs::numberLines(t.list);
        ASSERT_EQ(rows.size(), list.size() + 1);
        EXPECT_EQ(rows[0], t.header);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::vector<std::string> f = splitFields(rows[i + 1]);
            ASSERT_EQ(f.size(), 10 + t.keyframeColumns + (t.confidence ? 1 : 0)) << rows[i + 1];
            const int first = list[i][0], last = list[i][1];
            const auto times = shotscene::spanTimes(first, last, shotscene::FrameRate{25, 1, 25.0f});
            EXPECT_EQ(f[0], std::to_string(i + 1));
            EXPECT_EQ(f[1], std::to_string(first));
            EXPECT_EQ(f[2], times->start.timecode);
            EXPECT_EQ(std::stod(f[3]), (first - 1) / 25.0);
            EXPECT_EQ(f[4], std::to_string(last));
            EXPECT_EQ(f[5], times->end.timecode);
            EXPECT_EQ(std::stod(f[6]), last / 25.0);
            EXPECT_EQ(f[7], std::to_string(last - first + 1));
            EXPECT_EQ(f[8], times->length.timecode);
            EXPECT_EQ(std::stod(f[9]), (last - first + 1) / 25.0);
            for (std::size_t k = 0; k < t.keyframeColumns; ++k) {
                const int number = list[i][2 + k];
                EXPECT_EQ(f[10 + k], number == 0 ? "" : std::to_string(number)) << rows[i + 1];
            }
            // The first scene starts with the video; the votes' share of a
            // later start lies in (0, 1].
            if (t.confidence && i == 0) {
                EXPECT_EQ(f.back(), "");
            } else if (t.confidence) {
                EXPECT_GT(std::stod(f.back()), 0.0) << rows[i + 1];
                EXPECT_LE(std::stod(f.back()), 1.0) << rows[i + 1];
            }
        }
    }
}

// A shot's start time, as the CSV writes it, is where ffmpeg's seek lands
// on the shot's first frame (at 30000/1001 and 24000/1001, where times are
// not whole milliseconds).
TEST(Exports, FfmpegSeeksToTheStartTimeLandOnTheFirstFrame) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    std::vector<std::string> videos = {bad::cutVideoWithAudio()};
    if (!fixtures::mediaDir().empty()) videos.push_back(fixtures::mediaDir() + "/trailer-clip.mp4");
    for (const std::string& video : videos) {
        SCOPED_TRACE(video);
        fixtures::TempDir dir;
        const fixtures::ProcessResult r = runs::analyse(video, {"--quiet", "--csv", "-o", dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string name = std::filesystem::path(video).stem().string();
        const std::vector<std::string> rows = lines(fixtures::readFile(dir.file(name + "_shots.csv")));
        // A header and at least two shots, or the loop over the later shots would check nothing.
        ASSERT_GE(rows.size(), 3u);
        std::vector<cv::Mat> frames;
        cv::VideoCapture capture(video, cv::CAP_FFMPEG);
        // Copying a cv::Mat shares its pixels, and read may reuse the same buffer. Without clone,
        // the stored frames could all end up showing the last one read.
        for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
        auto distance = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_L1); };
        // Row 0 is the header and row 1 the first shot, which has no frame before it to compare
        // with.
        for (std::size_t i = 2; i < rows.size(); ++i) {  // shots after the first
            const std::vector<std::string> f = splitFields(rows[i]);
            const int first = std::stoi(f[1]);
            const std::string still = dir.file("seek.png");
            // Given before -i, -ss seeks in the input. The seconds column is passed on just as the
            // CSV has it, and one frame is written as a still.
            ASSERT_TRUE(bad::ffmpeg({"-ss", f[3], "-i", video, "-frames:v", "1", still})) << f[3];
            const cv::Mat landed = cv::imread(still, cv::IMREAD_COLOR);
            // cv::norm needs images of equal size and type.
            ASSERT_EQ(landed.size(), frames[first - 1].size());
            // Frames count from 1, so frames[first - 1] is the shot's first frame. The still must
            // be nearer to it than to either neighbour; equality is not asked for, as ffmpeg and
            // OpenCV may convert colours slightly differently.
            const double toFirst = distance(landed, frames[first - 1]);
            EXPECT_LT(toFirst, distance(landed, frames[first - 2])) << "shot at " << first << ", " << f[3];
            EXPECT_LT(toFirst, distance(landed, frames[first])) << "shot at " << first << ", " << f[3];
        }
    }
}

// Without a usable frame rate the frames stay and every time is left out.
TEST(Exports, NoTimesWithoutAFrameRate) {
    fixtures::TempDir dir;
    shots::ShotRun run;
    run.frameCount = 20;
    run.shots = {{1, 10, 3, 5, 7}, {11, 20, 13, 15, 17}};
    run.cutShots = run.shots;
    scenes::Scene scene;
    scene.first = 1;
    scene.last = 20;
    scene.keyframes = {3, 5, 13, 15, 17};
    scene.lastShot = 1;
    const std::vector<scenes::Scene> sceneList = {scene};
    const std::string path = "clip.avi";
    for (const float rate : {0.0f, std::nanf(""), -25.0f}) {
        SCOPED_TRACE(rate);
        run.frameRate = rate;
        const shotscene::StageResults analysis{path, run, sceneList};
        ASSERT_EQ(shotscene::writeAnalysisJson(dir.file("a.json"), analysis), "");
        const json doc = json::parse(fixtures::readFile(dir.file("a.json")));
        EXPECT_TRUE(doc["video"]["frame_rate"].is_null());
        EXPECT_TRUE(doc["video"]["frame_rate_fraction"].is_null());
        for (const char* list : {"shots", "scenes"})
            for (const json& entry : doc[list])
                for (const char* key : {"start_seconds", "start_timecode", "end_seconds", "end_timecode",
                                        "length_seconds"})
                    EXPECT_TRUE(entry[key].is_null()) << list << " " << key;
        EXPECT_EQ(doc["shots"][1]["begins_with"], "cut");

        ASSERT_EQ(shotscene::writeShotsCsv(dir.file("s.csv"), analysis), "");
        EXPECT_EQ(lines(fixtures::readFile(dir.file("s.csv"))).at(1), "1,1,,,10,,,10,,,3,5,7");
        ASSERT_EQ(shotscene::writeScenesCsv(dir.file("c.csv"), analysis), "");
        EXPECT_EQ(lines(fixtures::readFile(dir.file("c.csv"))).at(1), "1,1,,,20,,,20,,,3,5,13,15,17,");
    }
}

// An extra file that cannot be put in place fails the run, after the lists
// are written, with a message naming it; "Completed!" is not printed.
TEST(Exports, AnExportThatCannotBeWrittenFailsTheRun) {
    // Each option with the file it writes for clip input.
    const std::pair<const char*, const char*> cases[] = {{"--json", "clip_analysis.json"},
                                                         {"--csv", "clip_shots.csv"},
                                                         {"--report", "clip_report.html"},
                                                         {"--edl", "clip.edl"},
                                                         {"--otio", "clip.otio"}};
    for (const auto& [option, name] : cases) {
        SCOPED_TRACE(option);
        fixtures::TempDir dir;
        const std::string blocked = name;
        // A directory already bearing the output's name gets in the way: a plain file cannot take
        // its place.
        std::filesystem::create_directory(dir.file(blocked));
        const fixtures::ProcessResult r = runs::analyse(runs::clipPath(), {option, "-o", dir.path()});
        EXPECT_EQ(r.status, 1);
        // Both progress lines are there, so the analysis itself went through before the export
        // failed.
        EXPECT_EQ(r.out, "Shot segmentation analysis...\nScene segmentation analysis...\n");
        EXPECT_NE(r.err.find(blocked), std::string::npos) << r.err;
        // A failed run replaces nothing: not even the lists it did complete.
        EXPECT_FALSE(std::filesystem::exists(dir.file("clip_scenes.txt")));
    }
}

}  // namespace
