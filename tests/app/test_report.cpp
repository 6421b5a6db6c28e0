// --report: one page per video, its structure checked on the clip, and once
// rendered by a headless browser when one is installed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/html.hpp"
#include "tests/app/analysis_runs.hpp"

namespace {

using nlohmann::json;

// Runs the tool on a synthetic clip and checks the HTML report as plain text, counting or finding
// substrings instead of parsing markup, with the JSON analysis of the same run supplying the
// expected numbers. The run is made once behind reportRun() and shared by the tests of structure,
// plot and browser rendering, so they all read one temporary folder. Very short videos and awkward
// file names get runs and folders of their own. The JSON is parsed with exceptions off, so a
// failed run surfaces in a test's assertions and not as a throw while the shared object is built.
struct ReportRun {
    fixtures::TempDir dir;
    fixtures::ProcessResult process;
    std::string html;
    json analysis;

    ReportRun() {
        process = runs::analyse(runs::clipPath(), {"--report", "--json", "-o", dir.path()});
        html = fixtures::readFile(dir.file("clip_report.html"));
        analysis = json::parse(fixtures::readFile(dir.file("clip_analysis.json")), nullptr, false);
    }
};

const ReportRun& reportRun() {
    // Built on the first call and kept until the process exits, so the temporary folder with the
    // report outlives each test that uses it.
    static const ReportRun run;
    return run;
}

// The class attributes of the plot's markers, in document order.
std::vector<std::string> markerKinds(const std::string& html) {
    std::vector<std::string> kinds;
    // The trailing space leaves only the second class name to collect: class="marker cut" would
    // yield "cut".
    const std::string marker = "class=\"marker ";
    for (std::size_t at = html.find(marker); at != std::string::npos; at = html.find(marker, at + 1)) {
        const std::size_t begin = at + marker.size();
        kinds.push_back(html.substr(begin, html.find('"', begin) - begin));
    }
    return kinds;
}

TEST(Report, OneStripPerSceneWithItsKeyframesOneThumbnailPerShot) {
    const ReportRun& r = reportRun();
    ASSERT_EQ(r.process.status, 0) << r.process.err;
    EXPECT_EQ(r.process.out, runs::kThreeLines);
    // A failed parse yields a discarded value instead of throwing, so this has to hold before the
    // lookups below; operator[] on a const json also requires the key to exist.
    ASSERT_FALSE(r.analysis.is_discarded());
    const json& scenes = r.analysis["scenes"];
    const json& shots = r.analysis["shots"];
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(r.html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(runs::countOf(r.html, "<section class=\"scene\""), scenes.size());
    EXPECT_EQ(runs::countOf(r.html, "<figure class=\"shot "), shots.size());
    // Thumbnails 160 pixels wide, embedded, of the clip's 4:3 frames: one
    // per shot and one per scene keyframe.
    std::size_t keyframes = 0;
    for (const json& scene : scenes) keyframes += scene["keyframes"].size();
    EXPECT_EQ(runs::countOf(r.html, "<img class=\"thumb\" src=\"data:image/jpeg;base64,"),
              shots.size() + keyframes);
    EXPECT_EQ(runs::countOf(r.html, "width=\"160\" height=\"120\""), shots.size() + keyframes);
    // The page must show its images without fetching anything over the network.
    EXPECT_EQ(runs::countOf(r.html, "src=\"http"), 0u);

    // Each scene's section holds exactly its own shots, in order.
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        // Ids count from 1 while the JSON array counts from 0. The closing quote keeps "scene-1"
        // from matching "scene-10".
        const std::size_t begin = r.html.find("id=\"scene-" + std::to_string(i + 1) + "\"");
        const std::size_t end = r.html.find("</section>", begin);
        ASSERT_NE(begin, std::string::npos);
        const std::string section = r.html.substr(begin, end - begin);
        const int first = scenes[i]["first_shot"], last = scenes[i]["last_shot"];
        // last_shot is inclusive: shots 4 to 6 make 6 - 4 + 1 = 3 figures.
        EXPECT_EQ(runs::countOf(section, "<figure class=\"shot"), static_cast<std::size_t>(last - first + 1));
        EXPECT_EQ(runs::countOf(section, "<figure class=\"keyframe\">"), scenes[i]["keyframes"].size());
        // The quote after the number ends the attribute, so frame 1 cannot be satisfied by frame
        // 12.
        for (const json& k : scenes[i]["keyframes"])
            EXPECT_NE(section.find("keyframe at frame " + std::to_string(k.get<int>()) + "\""), std::string::npos) << k;
        for (int s = first; s <= last; ++s)
            EXPECT_NE(section.find("id=\"shot-" + std::to_string(s) + "\""), std::string::npos);
    }
}

TEST(Report, PlotMarksEveryBoundaryByItsKind) {
    const ReportRun& r = reportRun();
    const json& shots = r.analysis["shots"];
    std::vector<std::string> expected;
    // Starts at 1 because the first shot has no boundary before it: three shots give two markers.
    for (std::size_t k = 1; k < shots.size(); ++k) expected.push_back(shots[k]["begins_with"]);
    EXPECT_EQ(markerKinds(r.html), expected);
    // The overview, and the detail view the page's script draws into.
    EXPECT_EQ(runs::countOf(r.html, "<svg"), 2u);
    EXPECT_EQ(runs::countOf(r.html, "<polyline class=\"similarity\""), 1u);
    EXPECT_EQ(runs::countOf(r.html, "<polyline class=\"average\""), 1u);
    // One point per pair of consecutive frames.
    const std::size_t at = r.html.find("<polyline class=\"similarity\" points=\"");
    // Cut down to this one element, so that commas elsewhere in the page are not counted. Each
    // point is "x,y" and so holds exactly one comma.
    const std::string points = r.html.substr(at, r.html.find("\"/>", at) - at);
    EXPECT_EQ(runs::countOf(points, ","), static_cast<std::size_t>(runs::kClipFrames - 1));
}

// Too short for a moving average (under 6 frames), or for any pair at all.
TEST(Report, VeryShortVideos) {
    struct Case {
        int frames;
        bool plot;
    };
    // One frame has no neighbour to compare with, hence no plot. Four frames give three pairs: a
    // plot, but still no average line.
    for (const Case c : {Case{1, false}, Case{4, true}}) {
        SCOPED_TRACE(c.frames);
        fixtures::TempDir dir;
        fixtures::ClipLayout clip;
        // A single shot, so the report must show one figure and no boundary marker.
        clip.shots = {{c.frames, 0}};
        ASSERT_TRUE(fixtures::writeVideo(dir.file("short.avi"), fixtures::renderClip(clip), clip.fps));
        const fixtures::ProcessResult r = runs::analyse(dir.file("short.avi"), {"--report"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string html = fixtures::readFile(dir.file("short_report.html"));
        EXPECT_EQ(runs::countOf(html, "<figure class=\"shot "), 1u);
        EXPECT_EQ(runs::countOf(html, "<svg"), c.plot ? 2u : 0u);
        EXPECT_EQ(runs::countOf(html, "class=\"average\""), 0u);
        EXPECT_TRUE(markerKinds(html).empty());
    }
}

TEST(Report, FileNamesAreEscaped) {
    fixtures::TempDir dir;
    const std::string name = "a&b <i>\"quoted\" 'x'";
    const std::string video = dir.file(name + ".avi");
    // A link gives the clip an awkward name without copying it. The outputs are then looked up
    // beside the link, under the link's name and not its target's.
    std::filesystem::create_symlink(runs::clipPath(), video);
    const fixtures::ProcessResult r = runs::analyse(video, {"--report", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = fixtures::readFile(dir.file(name + "_report.html"));
    ASSERT_FALSE(html.empty());
    // The raw name may not appear anywhere, in text or in attributes. The bare tag is searched for
    // separately, in case only part of the name was escaped.
    EXPECT_EQ(html.find(name), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    const std::string escaped = "a&amp;b &lt;i&gt;&quot;quoted&quot; &#39;x&#39;";
    EXPECT_NE(html.find("<title>" + escaped + ".avi"), std::string::npos);
    EXPECT_NE(html.find("<h1>" + escaped + ".avi</h1>"), std::string::npos);
    const json doc = json::parse(fixtures::readFile(dir.file(name + "_analysis.json")));
    // The JSON must carry the real path, without HTML entities; parsing has already undone JSON's
    // own escapes.
    EXPECT_EQ(doc["video"]["path"], video);
}

TEST(Report, Base64MatchesTheStandardVectors) {
    // The lengths cover both paddings and none. The last entry has bytes above 0x7f, which a
    // signed char could spoil: ff fe 80 splits into 63, 63, 58, 0, which is "//6A".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"}};
    for (const auto& [plain, encoded] : cases) {
        const std::string text = plain;
        EXPECT_EQ(shotscene::base64(std::vector<unsigned char>(text.begin(), text.end())), encoded);
    }
}

// Where a Chromium is on the PATH, or "".
std::string findChromium() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    // PATH order decides first; within one folder "chromium" is preferred to "chromium-browser".
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    return "";
}

TEST(Report, RendersInAHeadlessBrowser) {
    const std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    const ReportRun& r = reportRun();
    ASSERT_EQ(r.process.status, 0) << r.process.err;
    // A profile folder of its own keeps the browser away from the user's profile and from any
    // instance already using it.
    fixtures::TempDir profile;
    const std::string png = r.dir.file("report.png");
    std::vector<std::string> argv = {chromium, "--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.path(),
                                     "--screenshot=" + png, "--window-size=1280,2000"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses to sandbox as root
    argv.push_back("file://" + r.dir.file("clip_report.html"));
    const fixtures::ProcessResult shot = fixtures::runProcess(chromium, argv);
    ASSERT_EQ(shot.status, 0) << shot.err;
    // Read as one channel because countNonZero accepts no more; the comparison below turns it into
    // a mask of the dark pixels.
    const cv::Mat image = cv::imread(png, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty()) << shot.err;
    EXPECT_EQ(image.cols, 1280);
    // The page is light; the thumbnails and the plot put dark pixels on it.
    EXPECT_GT(cv::countNonZero(image < 100), 1000);
}

}  // namespace
