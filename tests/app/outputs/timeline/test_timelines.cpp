// --edl and --otio: the shots as editor timelines. The files are checked
// field by field against the formats, and their clips against the shot list.
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/outputs/write_outputs.hpp"
#include "app/outputs/timeline/edl.hpp"
#include "app/outputs/timeline/otio.hpp"
#include "app/outputs/timeline/timeline.hpp"
#include "support/timeline_tools.hpp"
#include "tests/app/analysis_runs.hpp"

namespace {

using nlohmann::json;
using shotscene::FrameRate;
using shotscene::TimecodeBase;

// Each file read by OpenTimelineIO and its EDL adapter (at `edlRate`),
// where the library's sources are present.
void expectLoadsInOpenTimelineIO(const std::vector<std::string>& paths, double edlRate) {
    const fixtures::TimelineTools& tools = fixtures::timelineTools();
    // Returning here rather than skipping keeps the caller's own checks counted: where the library
    // is absent, a test still passes or fails on the field-by-field comparisons it makes itself.
    if (!tools.present) return;
    // A fatal assertion in a helper leaves the helper alone, so the calling test carries on after
    // a failure here and is still marked as failed.
    ASSERT_EQ(tools.problem, "");
    const std::vector<fixtures::LoadedTimeline> loaded = fixtures::loadTimelines(paths, edlRate);
    ASSERT_EQ(loaded.size(), paths.size());
    for (const fixtures::LoadedTimeline& t : loaded) EXPECT_TRUE(t.loaded) << t.path << ": " << t.message;
}

TEST(Timecodes, CountFramesInSmpteTimecode) {
    struct Case {
        // Frames elapsed since the start, counted from 0, so frame 24 at 25 fps is still in second
        // 0. The expected text also fixes the separator before the frame field: a semicolon for
        // drop-frame, a colon otherwise.
        long long frames;
        TimecodeBase base;
        const char* timecode;
    };
    // Worked drop-frame rows: frame 1800 has passed one skipping minute, so its label is that of
    // 1802, one minute and 2 frames. Ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames, and six
    // such blocks make 107892. The last row puts the same 107892 through plain counting: 3596
    // whole seconds of 30 take 107880 frames, which leaves 12.
    const Case cases[] = {
        {0, {25, false}, "00:00:00:00"},
        {24, {25, false}, "00:00:00:24"},
        {25 * 3661 + 3, {25, false}, "01:01:01:03"},
        // Drop-frame at 29.97: labels 00 and 01 are skipped at every minute
        // but each tenth, so an hour of labels is 107892 frames.
        {1799, {30, true}, "00:00:59;29"},
        {1800, {30, true}, "00:01:00;02"},
        {3598, {30, true}, "00:02:00;02"},
        {17981, {30, true}, "00:09:59;29"},
        {17982, {30, true}, "00:10:00;00"},
        {107892, {30, true}, "01:00:00;00"},
        // At 59.94 four labels are skipped.
        {3599, {60, true}, "00:00:59;59"},
        {3600, {60, true}, "00:01:00;04"},
        {215784, {60, true}, "01:00:00;00"},
        {107892, {30, false}, "00:59:56:12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shotscene::smpteTimecode(c.frames, c.base), c.timecode) << c.frames;
}

TEST(Timecodes, DropFrameOnlyForNtscRatesOfThirtyAndSixty) {
    struct Case {
        FrameRate rate;
        int framesPerSecond;
        bool dropFrame;
    };
    // Rows with 0/0 have no fraction, so the decimal alone must decide: 29.97 counts as 30 with
    // dropping, while 30.0 counts as 30 without. The 24000/1001 row shows that a denominator of
    // 1001 is not enough for drop-frame; it rounds to 24 and drops nothing.
    const Case cases[] = {
        {{30000, 1001, 29.97003f}, 30, true},  {{60000, 1001, 59.94006f}, 60, true},
        {{24000, 1001, 23.976f}, 24, false},   {{25, 1, 25.0f}, 25, false},
        {{30, 1, 30.0f}, 30, false},           {{0, 0, 29.97f}, 30, true},
        {{0, 0, 30.0f}, 30, false},            {{0, 0, 23.976f}, 24, false},
        {{0, 0, 59.94f}, 60, true},            {{50, 1, 50.0f}, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " " +
                     std::to_string(c.rate.decimal));
        const TimecodeBase base = shotscene::timecodeBase(c.rate);
        EXPECT_EQ(base.framesPerSecond, c.framesPerSecond);
        EXPECT_EQ(base.dropFrame, c.dropFrame);
    }
}

// A run of 100 frames: a cut after frame 40, a dissolve spanning frames
// 61..75 around the boundary after frame 70, and a short last shot that the
// transition into it must not swallow.
struct SmallRun {
    shots::ShotRun run;
    std::vector<scenes::Scene> sceneList;
    // The space matters to the expectations: the titles keep it and lose the extension, while the
    // file URL must write it as %20.
    std::string path = "/footage/my clip.mov";

    explicit SmallRun(FrameRate rate = {25, 1, 25.0f}) {
        // Must equal the last frame of the last shot and of the last scene below, since the tests
        // expect the clips to fill the video exactly.
        run.frameCount = 100;
        run.video.frameRateNum = rate.num;
        run.video.frameRateDen = rate.den;
        run.frameRate = rate.decimal;
        // The first two numbers of a row are the shot's first and last frame, counted from 1 and
        // inclusive. The rows follow on without a gap, which is what lets the timelines be tiled
        // from them.
        run.shots = {{1, 40, 10, 20, 30}, {41, 70, 48, 55, 62}, {71, 100, 78, 85, 92}};
        // Holds just the hard cut after frame 40, so frames 41..100 are one piece here. The
        // boundary after frame 70 appears in the shots and the transitions instead, and a timeline
        // built from this list would have two clips, not three.
        run.cutShots = {{1, 40, 10, 20, 30}, {41, 100, 55, 70, 85}};
        // In order: the last frame before the boundary, then the first and last frame of the
        // transition. The boundary must match the end of a shot above, here 70.
        run.transitions = {{70, 61, 75}};
        scenes::Scene a;
        a.first = 1;
        a.last = 40;
        a.lastShot = 0;
        // Frames count from 1 but shot indexes from 0, so this scene over frames 41..100 holds
        // shots 1 and 2, the second and third rows above.
        scenes::Scene b;
        b.first = 41;
        b.last = 100;
        b.firstShot = 1;
        b.lastShot = 2;
        sceneList = {a, b};
    }
    // Gathers the members into the one argument that the EDL, OTIO and export writers share, so
    // the same small run can drive any of them.
    shotscene::StageResults analysis() const { return {path, run, sceneList}; }
};

TEST(Timelines, TransitionsKeepWithinHalfOfEachNeighbour) {
    struct Case {
        shots::GradualTransition transition;
        int inFrames, outFrames;
    };
    // The boundary frame 70 belongs to the shot before, hence the added one: 61..75 gives 70 - 61
    // + 1 = 10 frames in and 75 - 70 = 5 out. Both neighbours are 30 frames long, so 15 is the
    // limit on either side; 41..100 would ask for 30 and 30 and gets 15 and 15.
    const Case cases[] = {
        {{70, 61, 75}, 10, 5},
        {{70, 41, 100}, 15, 15},  // wider than both shots: half of each
        {{70, 70, 71}, 1, 1},
    };
    for (const Case& c : cases) {
        SmallRun small;
        small.run.transitions = {c.transition};
        const auto clips = shotscene::timelineClips(small.run);
        ASSERT_EQ(clips.size(), 3u);
        // The offsets belong to the clip that the transition leads into. The first clip has
        // nothing before it and the second begins at a hard cut, so both stay at zero.
        EXPECT_EQ(clips[0].inFrames + clips[0].outFrames + clips[1].inFrames + clips[1].outFrames, 0);
        EXPECT_EQ(clips[2].inFrames, c.inFrames) << c.transition.first;
        EXPECT_EQ(clips[2].outFrames, c.outFrames) << c.transition.last;
    }
}

TEST(Timelines, EdlListsCutsAndDissolves) {
    fixtures::TempDir dir;
    const SmallRun small;
    // At 25 fps the 40 frames of shot 1 end at 1 second and 15 frames. A dissolve is one event on
    // two lines: a cut of zero length that names the outgoing clip, then the D line with its
    // length, 10 + 5 = 015, which runs on to frame 100, or 4 seconds.
    ASSERT_EQ(shotscene::writeEdl(dir.file("a.edl"), small.analysis()), "");
    // The dissolve into shot 3 starts 10 frames before its first frame
    // (frame 61, 00:00:02:10) and lasts 15; the event before it ends there.
    EXPECT_EQ(fixtures::readFile(dir.file("a.edl")),
              "TITLE: my clip\n"
              "FCM: NON-DROP FRAME\n"
              "\n"
              "001  AX       V     C        00:00:00:00 00:00:01:15 00:00:00:00 00:00:01:15\n"
              "* FROM CLIP NAME: my clip.mov\n"
              "\n"
              "002  AX       V     C        00:00:01:15 00:00:02:10 00:00:01:15 00:00:02:10\n"
              "* FROM CLIP NAME: my clip.mov\n"
              "\n"
              "003  AX       V     C        00:00:02:10 00:00:02:10 00:00:02:10 00:00:02:10\n"
              "003  AX       V     D    015 00:00:02:10 00:00:04:00 00:00:02:10 00:00:04:00\n"
              "* FROM CLIP NAME: my clip.mov\n"
              "* TO CLIP NAME: my clip.mov\n");

    // The same frames counted in thirties: 40 becomes 1 second and 10 frames, 60 becomes 2
    // seconds. The run ends well before the first skipped label at frame 1800, so drop-frame shows
    // here in the FCM line and the semicolons, not in the numbers.
    const SmallRun ntsc(FrameRate{30000, 1001, 29.97003f});
    ASSERT_EQ(shotscene::writeEdl(dir.file("b.edl"), ntsc.analysis()), "");
    const std::string text = fixtures::readFile(dir.file("b.edl"));
    EXPECT_NE(text.find("FCM: DROP FRAME\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 00:00:01;10 00:00:02;00 "), std::string::npos) << text;
    // One rate applies to all the files of a call, so the two EDLs need a call each.
    expectLoadsInOpenTimelineIO({dir.file("a.edl")}, 25.0);
    expectLoadsInOpenTimelineIO({dir.file("b.edl")}, 30000.0 / 1001.0);
}

// A file name can hold anything but '/' and NUL: in the EDL it must stay one
// line of printable ASCII, so that a line break in it forges no event.
TEST(Timelines, EdlNamesStayOnTheirLine) {
    fixtures::TempDir dir;
    SmallRun small;
    // The name carries a line break followed by a complete event line, then a carriage return, a
    // tab, a two-byte UTF-8 letter and a byte that is not valid UTF-8. Hex escapes take in as many
    // hex digits as follow, so the space after \xa9 and the dot after \xff also end them; a letter
    // such as a or e there would change the byte.
    small.path = "/footage/take\n002  AX       V     C        00:00:00:00 00:00:09:00 "
                 "00:00:00:00 00:00:09:00\r\tcaf\xc3\xa9 \xff.mov";
    ASSERT_EQ(shotscene::writeEdl(dir.file("a.edl"), small.analysis()), "");
    std::istringstream edl(fixtures::readFile(dir.file("a.edl")));
    std::vector<std::string> names;
    int events = 0;
    for (std::string line; std::getline(edl, line);) {
        // Holds whether char is signed or not: a byte above 0x7f is either negative and fails the
        // lower bound, or large and fails the upper one.
        for (const char c : line)
            EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
        // 18 is the length of the prefix, so what is kept is the name exactly as written.
        if (line.rfind("* FROM CLIP NAME: ", 0) == 0) names.push_back(line.substr(18));
        const bool event = line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[0]));
        const bool known = line.empty() || line.rfind("TITLE: ", 0) == 0 || line.rfind("FCM: ", 0) == 0 ||
                           line.rfind("* ", 0) == 0 || event;
        EXPECT_TRUE(known) << line;
        // Counts cut lines alone, so the D line of event 003 adds nothing. The event text inside
        // the name does contain " C ", but it sits on lines that begin with a star or TITLE and
        // therefore does not count.
        events += event && line.find(" C ") != std::string::npos;
    }
    EXPECT_EQ(events, 3);  // one cut line per shot, none forged
    ASSERT_EQ(names.size(), 3u);
    // One underscore stands for one character, not one byte: the two bytes of the accented letter
    // give a single underscore, the carriage return and tab give two, and the stray byte gives
    // one.
    EXPECT_EQ(names[0], "take_002  AX       V     C        00:00:00:00 00:00:09:00 00:00:00:00 "
                        "00:00:09:00__caf_ _.mov");
    expectLoadsInOpenTimelineIO({dir.file("a.edl")}, 25.0);
    const auto loaded = fixtures::loadTimelines({dir.file("a.edl")}, 25.0);
    if (!loaded.empty()) {
        EXPECT_EQ(loaded[0].clips.size(), 3u);
    }
}

// Every object of the timeline with exactly the fields of its schema.
void expectSchemaFields(const json& node) {
    // The sets are compared for equality, so a field that is missing fails as surely as one too
    // many. A new object type or field in the writer needs its entry here first.
    static const std::map<std::string, std::set<std::string>> kFields = {
        {"Timeline.1", {"metadata", "name", "global_start_time", "tracks"}},
        {"Stack.1", {"metadata", "name", "source_range", "effects", "markers", "enabled", "children"}},
        {"Track.1",
         {"metadata", "name", "source_range", "effects", "markers", "enabled", "children", "kind"}},
        {"Clip.2",
         {"metadata", "name", "source_range", "effects", "markers", "enabled", "media_references",
          "active_media_reference_key"}},
        {"ExternalReference.1",
         {"metadata", "name", "available_range", "available_image_bounds", "target_url"}},
        {"Transition.1", {"metadata", "name", "in_offset", "out_offset", "transition_type"}},
        {"Marker.1", {"metadata", "name", "color", "range"}},
        {"TimeRange.1", {"duration", "start_time"}},
        {"RationalTime.1", {"rate", "value"}},
    };
    if (node.is_array()) {
        for (const json& child : node) expectSchemaFields(child);
        return;
    }
    if (!node.is_object()) return;
    // Objects without a schema, such as the map of media references, are not checked themselves
    // but still walked through, so that the objects inside them are reached.
    if (node.contains("OTIO_SCHEMA")) {
        const std::string schema = node["OTIO_SCHEMA"];
        ASSERT_EQ(kFields.count(schema), 1u) << schema;
        std::set<std::string> keys;
        for (const auto& [key, value] : node.items())
            if (key != "OTIO_SCHEMA") keys.insert(key);
        EXPECT_EQ(keys, kFields.at(schema)) << schema;
    }
    // Metadata is free-form in the format, so its contents are held to no schema.
    for (const auto& [key, value] : node.items())
        if (key != "metadata") expectSchemaFields(value);
}

// Drops the rate, so two results compare only between times at the same rate. The time must hold a
// value, since reading a missing key of a const json object is undefined.
long long frames(const json& time) { return static_cast<long long>(time["value"].get<double>()); }

TEST(Timelines, OtioHoldsOneClipPerShotAndTheDissolve) {
    fixtures::TempDir dir;
    const SmallRun small(FrameRate{30000, 1001, 29.97003f});
    ASSERT_EQ(shotscene::writeOtio(dir.file("a.otio"), small.analysis()), "");
    const json doc = json::parse(fixtures::readFile(dir.file("a.otio")));
    expectSchemaFields(doc);
    EXPECT_EQ(doc["OTIO_SCHEMA"], "Timeline.1");
    EXPECT_EQ(doc["name"], "my clip");
    const json& tracks = doc["tracks"]["children"];
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]["kind"], "Video");
    // The transition is a child of its own between the clips it joins and takes no time from them:
    // the clips still add up to 40 + 30 + 30 = 100 frames.
    const json& items = tracks[0]["children"];
    ASSERT_EQ(items.size(), 4u) << items.dump(1);
    const std::vector<std::string> schemas = {"Clip.2", "Clip.2", "Transition.1", "Clip.2"};
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]["OTIO_SCHEMA"], schemas[i]);

    // Clips lie end to end over the video, each over its shot's frames.
    const std::vector<std::pair<long long, long long>> spans = {{0, 40}, {40, 30}, {70, 30}};
    // Counts clips, not track items: the transition at index 2 is passed over, so the item at
    // index 3 is compared with the third span.
    std::size_t shot = 0;
    for (const json& item : items) {
        if (item["OTIO_SCHEMA"] != "Clip.2") continue;
        const json& range = item["source_range"];
        EXPECT_EQ(frames(range["start_time"]), spans[shot].first);
        EXPECT_EQ(frames(range["duration"]), spans[shot].second);
        // The exact fraction is expected, not the rounded decimal the run also carries.
        EXPECT_DOUBLE_EQ(range["duration"]["rate"].get<double>(), 30000.0 / 1001.0);
        EXPECT_EQ(item["active_media_reference_key"], "DEFAULT_MEDIA");
        const json& media = item["media_references"]["DEFAULT_MEDIA"];
        EXPECT_EQ(media["OTIO_SCHEMA"], "ExternalReference.1");
        EXPECT_EQ(media["target_url"], "file:///footage/my%20clip.mov");
        EXPECT_EQ(frames(media["available_range"]["duration"]), 100);
        ++shot;
    }
    const json& dissolve = items[2];
    EXPECT_EQ(dissolve["transition_type"], "SMPTE_Dissolve");
    EXPECT_EQ(frames(dissolve["in_offset"]), 10);  // frames 61..70 of the shot before
    EXPECT_EQ(frames(dissolve["out_offset"]), 5);  // frames 71..75 of the shot after

    const json& markers = tracks[0]["markers"];
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[1]["name"], "Scene 2");
    EXPECT_EQ(frames(markers[1]["range"]["start_time"]), 40);
    EXPECT_EQ(frames(markers[1]["range"]["duration"]), 60);
    expectLoadsInOpenTimelineIO({dir.file("a.otio")}, 0.0);
}

TEST(Timelines, FileUrlsEncodeEveryByteButThePlainOnes) {
    // Slashes stay as separators, a percent sign is itself encoded, and a two-byte letter becomes
    // two escapes. Dot segments are resolved before encoding, so /a/./b/../ shrinks to /a/.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.mp4", "file:///a/b.mp4"},
        {"/a/my clip #1?.mp4", "file:///a/my%20clip%20%231%3F.mp4"},
        {"/a/x%y;z.mp4", "file:///a/x%25y%3Bz.mp4"},
        {"/a/./b/../caf\xc3\xa9.mp4", "file:///a/caf%C3%A9.mp4"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(shotscene::fileUrl(path), url) << path;
    // Both sides pass through the same function, so the check holds even if the working directory
    // has characters that need encoding.
    const std::string relative = shotscene::fileUrl("clip.mp4");
    EXPECT_EQ(relative, shotscene::fileUrl(std::filesystem::current_path().string() + "/clip.mp4"));
}

// A whole run: the timelines beside the lists, their clips the shot list's.
TEST(Timelines, WrittenBesideTheListsOfTheRun) {
    fixtures::TempDir dir;
    const fixtures::ProcessResult r =
        runs::analyse(runs::clipPath(), {"--edl", "--otio", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, runs::kThreeLines);
    const auto shots = runs::numberLines(fixtures::readFile(dir.file("clip_shots.txt")));

    const json doc = json::parse(fixtures::readFile(dir.file("clip.otio")));
    expectSchemaFields(doc);
    std::vector<std::vector<int>> clips;
    int transitions = 0;
    for (const json& item : doc["tracks"]["children"][0]["children"]) {
        if (item["OTIO_SCHEMA"] == "Transition.1") {
            ++transitions;
            continue;
        }
        const long long start = frames(item["source_range"]["start_time"]);
        // Turns a start from 0 and a length into the shot list's inclusive frames from 1: start 40
        // with 30 frames becomes 41..70.
        clips.push_back({static_cast<int>(start + 1),
                         static_cast<int>(start + frames(item["source_range"]["duration"]))});
    }
    ASSERT_EQ(clips.size(), shots.size());
    for (std::size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(clips[i][0], shots[i][0]);
        EXPECT_EQ(clips[i][1], shots[i][1]);
    }
    EXPECT_EQ(transitions, 1);  // the clip's one fade

    // One event per shot; the record side runs without gaps to the end.
    std::istringstream edl(fixtures::readFile(dir.file("clip.edl")));
    // A set, because the two lines of a dissolve share one event number and must count once.
    std::set<int> events;
    std::string expectedIn = "00:00:00:00", line;
    while (std::getline(edl, line)) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::istringstream fields(line);
        int event;
        std::string reel, channel, kind, srcIn, srcOut, recIn, recOut;
        fields >> event >> reel >> channel >> kind;
        // Read only to step over it; the next extraction overwrites it with the real source time.
        if (kind == "D") fields >> srcIn;  // the length
        fields >> srcIn >> srcOut >> recIn >> recOut;
        events.insert(event);
        EXPECT_EQ(recIn, expectedIn) << line;
        EXPECT_EQ(srcIn, recIn) << line;
        // Chains the lines: the next one must start where this one ends. The zero-length cut line
        // of a dissolve fits in, as it starts and ends where its D line begins.
        expectedIn = recOut;
    }
    EXPECT_EQ(events.size(), shots.size());
    EXPECT_EQ(expectedIn, "00:00:07:00");  // 175 frames at 25 fps
    expectLoadsInOpenTimelineIO({dir.file("clip.otio"), dir.file("clip.edl")}, 25.0);
}

// Without a frame rate no timeline can be counted: a warning, no file, and
// the run still succeeds.
TEST(Timelines, LeftOutWithoutAFrameRate) {
    fixtures::TempDir dir;
    const SmallRun small(FrameRate{0, 0, 0.0f});
    std::vector<std::string> warnings;
    shotscene::CliOptions options;
    options.outputOptions = {"--edl", "--otio"};
    EXPECT_EQ(shotscene::writeExports(options, dir.file("clip"), small.analysis(), {}, "", &warnings), "");
    // One warning for either output asked for, the EDL's first.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("clip.edl\" is not written"), std::string::npos) << warnings[0];
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip.edl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip.otio")));
}

// An EDL at a rate CMX 3600 readers lack is still written, with a warning
// that names the rate; at the SMPTE rates, none.
TEST(Timelines, EdlAtARateReadersLackIsWarnedOf) {
    const struct {
        FrameRate rate;
        const char* warns;  // "" for no warning
    } cases[] = {
        {FrameRate{10, 1, 10.0f}, "counts 10 fps, a rate CMX 3600 readers lack"},
        {FrameRate{15, 1, 15.0f}, "counts 15 fps"},
        {FrameRate{0, 0, 12.5f}, "counts 12.5 fps"},
        {FrameRate{25, 1, 25.0f}, ""},
        {FrameRate{30000, 1001, 29.97f}, ""},
        {FrameRate{0, 0, 23.976f}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate.decimal);
        fixtures::TempDir dir;
        const SmallRun small(c.rate);
        std::vector<std::string> warnings;
        shotscene::CliOptions options;
        options.outputOptions = {"--edl"};
        EXPECT_EQ(shotscene::writeExports(options, dir.file("clip"), small.analysis(), {}, "", &warnings),
                  "");
        EXPECT_TRUE(std::filesystem::exists(dir.file("clip.edl")));
        if (*c.warns == '\0') {
            // The message is evaluated only when the check fails, that is when there is a warning,
            // so front() is not called on an empty list.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            // The text is matched from the closing quote of the file name onward, so the rate has
            // to follow the name directly, and 12.5 must be printed without trailing zeros.
            EXPECT_NE(warnings[0].find(std::string("clip.edl\" ") + c.warns), std::string::npos)
                << warnings[0];
        }
    }
}

}  // namespace
