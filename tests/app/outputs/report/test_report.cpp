// --report: one page per video, its structure checked on the clip, and once
// rendered by a headless browser when one is installed.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/outputs/report/html.hpp"
#include "app/outputs/report/report.hpp"
#include "app/outputs/report/thumbnails.hpp"
#include "tests/app/analysis_runs.hpp"

namespace {

using nlohmann::json;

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
    static const ReportRun run;
    return run;
}

// The class attributes of the plot's markers, in document order.
std::vector<std::string> markerKinds(const std::string& html) {
    std::vector<std::string> kinds;
    const std::string marker = "class=\"marker ";
    for (std::size_t at = html.find(marker); at != std::string::npos; at = html.find(marker, at + 1)) {
        const std::size_t begin = at + marker.size();
        kinds.push_back(html.substr(begin, html.find('"', begin) - begin));
    }
    return kinds;
}

// First in the page, the shots grouped by scene: each shot by its first,
// middle and last frames (thumbnails sized for the grid, embedded), with
// the times a player seeks to and its timecodes; the player's video is the
// source, by a relative address. Then the plot and the decisions.
TEST(Report, ShotsByScenePlayableWithTheirTimecodes) {
    const ReportRun& r = reportRun();
    ASSERT_EQ(r.process.status, 0) << r.process.err;
    EXPECT_EQ(r.process.out, runs::kThreeLines);
    ASSERT_FALSE(r.analysis.is_discarded());
    const json& scenes = r.analysis["scenes"];
    const json& shots = r.analysis["shots"];
    EXPECT_EQ(r.html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(runs::countOf(r.html, "<section class=\"scene\""), scenes.size());
    EXPECT_EQ(runs::countOf(r.html, "<figure class=\"shot "), shots.size());
    // Three thumbnails a shot, 96 pixels wide for the clip's 4:3 frames.
    EXPECT_EQ(runs::countOf(r.html, "<img class=\"thumb\" src=\"data:image/jpeg;base64,"), 3 * shots.size());
    EXPECT_EQ(runs::countOf(r.html, "width=\"96\" height=\"72\""), 3 * shots.size());
    EXPECT_EQ(runs::countOf(r.html, "src=\"http"), 0u);
    // The grid comes before the plot, the decisions after it, collapsed.
    EXPECT_LT(r.html.find("<section class=\"scene\""), r.html.find("<svg"));
    EXPECT_LT(r.html.find("<svg"), r.html.find("<details class=\"decisions-box\" id=\"decisions\">"));
    // The player plays the source video, named relative to the page.
    const std::string relative =
        std::filesystem::relative(runs::clipPath(), r.dir.path()).generic_string();
    EXPECT_EQ(runs::countOf(r.html, "<video id=\"player-video\" controls preload=\"none\" data-src=\"" + relative + "\">"),
              1u)
        << relative;

    // Each scene's section holds exactly its own shots, in order; each shot
    // its first, middle and last frame, and its start and end.
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const std::size_t begin = r.html.find("id=\"scene-" + std::to_string(i + 1) + "\"");
        const std::size_t end = r.html.find("</section>", begin);
        ASSERT_NE(begin, std::string::npos);
        const std::string section = r.html.substr(begin, end - begin);
        const int first = scenes[i]["first_shot"], last = scenes[i]["last_shot"];
        EXPECT_EQ(runs::countOf(section, "<figure class=\"shot"), static_cast<std::size_t>(last - first + 1));
        for (int s = first; s <= last; ++s) {
            const json& shot = shots[s - 1];
            const int f = shot["first_frame"], l = shot["last_frame"];
            const std::string number = std::to_string(s);
            for (const std::string& picture :
                 {"first frame " + std::to_string(f), "middle frame " + std::to_string((f + l) / 2),
                  "last frame " + std::to_string(l)})
                EXPECT_NE(section.find("alt=\"Shot " + number + ", " + picture + "\""), std::string::npos) << picture;
            char times[96];
            std::snprintf(times, sizeof times, "data-start=\"%.6f\" data-end=\"%.6f\"",
                          shot["start_seconds"].get<double>(), shot["end_seconds"].get<double>());
            EXPECT_NE(section.find("id=\"shot-" + number + "\" data-shot=\"" + number + "\" " + times),
                      std::string::npos)
                << times;
            for (const char* key : {"start_timecode", "end_timecode"}) {
                const std::string button = std::string(">").append(shot[key].get<std::string>()).append("</button>");
                EXPECT_NE(section.find(button), std::string::npos) << key;
            }
        }
    }
}

// The address of the video is relative to where the page ends up, by the
// names given (a link stays the link, so that the page and the video moved
// together still find each other), and escaped so that no name reads as
// anything but a path.
TEST(Report, VideoAddressIsRelativeAndEscaped) {
    struct Case {
        const char* video;
        const char* report;
        const char* address;
    };
    fixtures::TempDir dir;
    const std::string root = dir.path();
    namespace fs = std::filesystem;
    fs::create_directories(root + "/store/inner");
    fs::create_directories(root + "/clips");
    ASSERT_TRUE(fixtures::writeFile(root + "/store/real.mp4", ""));
    fs::create_symlink("../store/real.mp4", root + "/clips/link.mp4");
    fs::create_symlink("store", root + "/linked");
    fs::create_symlink("store/inner", root + "/deep");
    const Case cases[] = {
        {"clip.mp4", "clip_report.html", "clip.mp4"},
        {"clips/a b.mp4", "out/a b_report.html", "../clips/a%20b.mp4"},
        {"x/100%#?.mp4", "x/r.html", "100%25%23%3F.mp4"},
        {"x/http:v.mp4", "x/r.html", "http%3Av.mp4"},
        {"x/\xc3\xa9t\xc3\xa9.mkv", "x/r.html", "%C3%A9t%C3%A9.mkv"},
        {"clips/link.mp4", "clips/out/r.html", "../link.mp4"},
        {"linked/real.mp4", "out/r.html", "../linked/real.mp4"},
        {"clips/link.mp4", "linked/r.html", "../clips/link.mp4"},
        // ".." leads from where a link leads, as the system reads it.
        {"deep/../real.mp4", "out/r.html", "../store/real.mp4"},
        {"clips/./link.mp4", "deep/../r.html", "../clips/link.mp4"},
    };
    for (const Case& c : cases) {
        const std::string video = root + "/" + c.video, report = root + "/" + c.report;
        EXPECT_EQ(shotscene::videoAddress(video, report), c.address) << c.video;
    }
}

TEST(Report, PlotMarksEveryBoundaryByItsKind) {
    const ReportRun& r = reportRun();
    const json& shots = r.analysis["shots"];
    std::vector<std::string> expected;
    for (std::size_t k = 1; k < shots.size(); ++k) expected.push_back(shots[k]["begins_with"]);
    EXPECT_EQ(markerKinds(r.html), expected);
    // The overview, and the detail view the page's script draws into.
    EXPECT_EQ(runs::countOf(r.html, "<svg"), 2u);
    EXPECT_EQ(runs::countOf(r.html, "<polyline class=\"similarity\""), 1u);
    EXPECT_EQ(runs::countOf(r.html, "<polyline class=\"average\""), 1u);
    // One point per pair of consecutive frames.
    const std::size_t at = r.html.find("<polyline class=\"similarity\" points=\"");
    const std::string points = r.html.substr(at, r.html.find("\"/>", at) - at);
    EXPECT_EQ(runs::countOf(points, ","), static_cast<std::size_t>(runs::kClipFrames - 1));
}

// The decisions behind the plot: thresholds drawn, the moving average only
// where it is measured (the ends shaded instead), and every boundary a row
// of the table saying it was placed and why.
TEST(Report, PlotAndTableTellTheDecisions) {
    const ReportRun& r = reportRun();
    ASSERT_EQ(r.process.status, 0) << r.process.err;
    const std::size_t begin = r.html.find("<svg");
    const std::string overview = r.html.substr(begin, r.html.find("</svg>", begin) - begin);
    EXPECT_EQ(runs::countOf(overview, "<line class=\"threshold\""), 2u);
    EXPECT_EQ(runs::countOf(overview, "<rect class=\"undefined\""), 2u);
    const std::size_t at = overview.find("<polyline class=\"average\" points=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string points = overview.substr(at, overview.find("\"/>", at) - at);
    // Pairs 5 ... N - 7 of the N - 1.
    EXPECT_EQ(runs::countOf(points, ","), static_cast<std::size_t>(runs::kClipFrames - 1 - 10));

    const json& shots = r.analysis["shots"];
    for (std::size_t k = 1; k < shots.size(); ++k) {
        const std::string frame = std::to_string(shots[k]["first_frame"].get<int>() - 1);
        const std::size_t row = r.html.find("<tr data-frame=\"" + frame + "\" class=\"placed\">");
        ASSERT_NE(row, std::string::npos) << frame;
        const std::string text = r.html.substr(row, r.html.find("</tr>", row) - row);
        EXPECT_NE(text.find(shots[k]["begins_with"] == "cut" ? "cut: " : "gradual transition: "),
                  std::string::npos)
            << text;
    }
    // The data the detail view draws from is in the page, not fetched.
    EXPECT_EQ(runs::countOf(r.html, "<script type=\"application/json\" id=\"report-data\">"), 1u);
    EXPECT_EQ(runs::countOf(r.html, "<script src="), 0u);
}

// Too short for a moving average (under 6 frames), or for any pair at all.
TEST(Report, VeryShortVideos) {
    struct Case {
        int frames;
        bool plot;
    };
    for (const Case c : {Case{1, false}, Case{4, true}}) {
        SCOPED_TRACE(c.frames);
        fixtures::TempDir dir;
        fixtures::ClipLayout clip;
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
    std::filesystem::create_symlink(runs::clipPath(), video);
    const fixtures::ProcessResult r = runs::analyse(video, {"--report", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = fixtures::readFile(dir.file(name + "_report.html"));
    ASSERT_FALSE(html.empty());
    EXPECT_EQ(html.find(name), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    const std::string escaped = "a&amp;b &lt;i&gt;&quot;quoted&quot; &#39;x&#39;";
    EXPECT_NE(html.find("<title>" + escaped + ".avi"), std::string::npos);
    EXPECT_NE(html.find("<h1>" + escaped + ".avi</h1>"), std::string::npos);
    const json doc = json::parse(fixtures::readFile(dir.file(name + "_analysis.json")));
    EXPECT_EQ(doc["video"]["path"], video);
}

TEST(Report, Base64MatchesTheStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"}};
    for (const auto& [plain, encoded] : cases) {
        const std::string text = plain;
        EXPECT_EQ(shotscene::base64(std::vector<unsigned char>(text.begin(), text.end())), encoded);
    }
}

// Thumbnails at the display aspect: a frame of stored pixels that are not
// square is shown as wide as it is meant to be, sized for the report's grid.
TEST(Report, ThumbnailsAtTheDisplayAspect) {
    struct Case {
        int cols, rows, sarNum, sarDen, width, height;
    };
    const Case cases[] = {
        {640, 480, 1, 1, 96, 72},    // square pixels
        {704, 576, 16, 11, 96, 54},  // PAL 16:9 stored as 704x576
        {720, 576, 12, 11, 96, 70},  // PAL 4:3
        {320, 240, 0, 0, 96, 72},    // aspect unknown: square
        {50, 25, 1, 1, 96, 48},      // smaller than a thumbnail: scaled up
        {544, 1280, 1, 1, 41, 96},   // portrait: as tall as others are wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " + std::to_string(c.sarNum) + ":" +
                     std::to_string(c.sarDen));
        const shotscene::Thumbnail t =
            shotscene::makeThumbnail(cv::Mat(c.rows, c.cols, CV_8UC3, cv::Scalar(10, 200, 30)), c.sarNum, c.sarDen);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        const cv::Mat decoded = cv::imdecode(t.jpeg, cv::IMREAD_COLOR);
        EXPECT_EQ(decoded.cols, c.width * shotscene::kThumbnailDetail);
        EXPECT_EQ(decoded.rows, c.height * shotscene::kThumbnailDetail);
    }
    EXPECT_TRUE(shotscene::makeThumbnail(cv::Mat()).jpeg.empty());
}

// Where a Chromium is on the PATH, or "".
std::string findChromium() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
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
    const cv::Mat image = cv::imread(png, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty()) << shot.err;
    EXPECT_EQ(image.cols, 1280);
    // The page is light; the thumbnails and the plot put dark pixels on it.
    EXPECT_GT(cv::countNonZero(image < 100), 1000);
}

// A page that opens a report in a frame 1400 pixels wide and, once it has
// loaded, writes what it found into its own element "result", as JSON.
constexpr const char* kInspector = R"HTML(<!DOCTYPE html>
<html><body style="margin:0">
<iframe id="report" src="REPORT" style="width:1400px;height:900px;border:0"></iframe>
<pre id="result">not loaded</pre>
<script>
document.getElementById('report').addEventListener('load', function () {
  var out = {};
  try {
    var d = this.contentDocument;
    out.script = d.body.getAttribute('data-script');
    out.errors = d.body.getAttribute('data-script-errors') || '';
    out.scrollWidth = d.documentElement.scrollWidth;
    out.clientWidth = d.documentElement.clientWidth;
    var overview = d.querySelector('svg.overview');
    out.overviewRight = overview ? overview.getBoundingClientRect().right : -1;
    var images = Array.prototype.slice.call(d.querySelectorAll('img.thumb'));
    out.images = images.length;
    out.loaded = images.filter(function (i) { return i.complete && i.naturalWidth > 0; }).length;
    out.markers = Array.prototype.map.call(d.querySelectorAll('svg.overview .marker'), function (m) {
      return Number(m.getAttribute('data-frame'));
    });
    out.markerKinds = Array.prototype.map.call(d.querySelectorAll('svg.overview .marker'), function (m) {
      return m.classList.contains('cut') ? 'cut' : 'gradual';
    });
    out.detailCurves = d.querySelectorAll('#detail polyline').length;
    var detail = d.getElementById('detail');
    if (detail) {
      var box = detail.getBoundingClientRect();
      detail.dispatchEvent(new d.defaultView.MouseEvent('mousemove', {
        clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true}));
      out.readout = d.getElementById('detail-readout').textContent;
    }
    var range = d.getElementById('detail-range');
    out.rangeBefore = range ? range.textContent : '';
    var zoom = d.getElementById('zoom-in');
    if (zoom) zoom.click();
    out.rangeAfter = range ? range.textContent : '';

    // The shots come first, three pictures each; the decisions collapsed.
    var scene = d.querySelector('section.scene');
    out.gridBeforePlot = !!scene && !!overview &&
      (scene.compareDocumentPosition(overview) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    out.shotPictures = Array.prototype.map.call(d.querySelectorAll('figure.shot'), function (f) {
      return f.querySelectorAll('img.thumb').length;
    });
    var decisions = d.getElementById('decisions');
    out.decisionsOpen = decisions ? decisions.open : null;
    // Only the boundaries placed, by the filter.
    var outcome = d.getElementById('decision-outcome');
    if (outcome) {
      outcome.value = 'placed';
      outcome.dispatchEvent(new Event('change'));
      out.placedRows = Array.prototype.filter.call(d.querySelectorAll('table.decisions tr[data-frame]'),
        function (r) { return !r.hidden; }).length;
    }
    // A timecode copied; the second shot played.
    var tc = d.querySelector('figure.shot button.tc');
    if (tc) tc.click();
    var playable = d.querySelectorAll('figure.shot[data-start]');
    var figure = playable[1] || playable[0];
    if (figure) figure.querySelector('button.play').click();
    var player = d.getElementById('player'), video = d.getElementById('player-video');
    // Once the player has stopped at the shot's end and rests there (or
    // given up waiting).
    var finished = false;
    var finish = function () {
      if (finished) return;
      finished = true;
      out.timecode = tc ? tc.textContent : '';
      out.copied = tc ? tc.getAttribute('data-copied') : '';
      out.playerShown = !!player && !player.hidden;
      out.videoSource = video ? decodeURIComponent(video.currentSrc) : '';
      out.playStart = figure ? Number(figure.getAttribute('data-start')) : -1;
      out.playEnd = figure ? Number(figure.getAttribute('data-end')) : -1;
      out.playLast = figure ? Number(figure.getAttribute('data-last')) : -1;
      out.played = [];
      for (var i = 0; video && i < video.played.length; ++i) out.played.push([video.played.start(i), video.played.end(i)]);
      out.currentTime = video ? video.currentTime : -1;
      out.paused = video ? video.paused : true;
      out.readyState = video ? video.readyState : -1;
      out.playerError = player ? player.getAttribute('data-error') || '' : '';
      document.getElementById('result').textContent = JSON.stringify(out);
    };
    if (video) {
      video.addEventListener('pause', function () {
        video.addEventListener('seeked', function () { setTimeout(finish, 300); }, {once: true});
      }, {once: true});
      video.addEventListener('error', finish);
    }
    // The browser's clock runs ahead while nothing else happens: a video
    // slow to load on a busy machine gets the most of its budget.
    setTimeout(finish, 18000);
    return;
  } catch (e) {
    out.failure = String(e);
  }
  document.getElementById('result').textContent = JSON.stringify(out);
});
</script></body></html>
)HTML";

std::string unescapeText(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    return text;
}

std::vector<std::string> chromiumArgs(const std::string& chromium, const std::string& profile) {
    std::vector<std::string> argv = {chromium, "--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile,
                                     // The inspector reads the report's page from file://.
                                     "--allow-file-access-from-files",
                                     // A shot plays on a click the inspector makes.
                                     "--autoplay-policy=no-user-gesture-required",
                                     "--virtual-time-budget=20000"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses to sandbox as root
    return argv;
}

// H.264 in MP4, which every browser plays (not the MJPEG AVI of the test
// clip, nor MPEG-4 Part 2). Read as a key=value line: a CSV row gains a
// field for a rotated stream's side data.
bool playableInBrowsers(const std::string& video) {
    const fixtures::ProcessResult probe = fixtures::runProcess(
        "/usr/bin/ffprobe", {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name", "-of", "default=noprint_wrappers=1", video});
    return std::filesystem::path(video).extension() == ".mp4" && probe.out == "codec_name=h264\n";
}

// A click plays a shot from the source video in the page (what the
// inspector `found`): the player opens on the video, and where the browser
// can decode it (MP4, not the AVI of the test clip) it plays from the shot's
// start.
void expectPlaysTheShot(const json& found, const std::string& video, bool mustStop) {
    EXPECT_EQ(found["playerShown"], true);
    const std::string source = found["videoSource"];
    const std::string name = std::filesystem::path(video).filename().string();
    EXPECT_EQ(source.substr(source.size() - std::min(source.size(), name.size())), name) << source;
    // A browser that had not read any of the video when its clock ran out
    // (nothing played, no data, no error: a busy machine, after the two
    // retries above) shows nothing about playing; how the player plays and
    // stops is then left to the short-shot video's own test.
    const bool unread = found["readyState"] == 0 && found.value("played", json::array()).empty() &&
                        found.value("playerError", std::string()).empty() && !mustStop;
    if (unread)
        std::cerr << "note: the browser read none of " << video << " in its time; playing not checked\n";
    if (playableInBrowsers(video) && !unread) {
        EXPECT_EQ(found["playerError"], "");
        // It plays from the shot's start (a headless browser, slow to
        // decode, may not have moved it on yet) and never past its end;
        // once stopped, it rests on its last frame.
        const double start = found["playStart"], end = found["playEnd"], last = found["playLast"];
        bool fromStart =
            found["paused"] == false && std::abs(found["currentTime"].get<double>() - start) < 0.05;
        for (const json& range : found["played"]) {
            fromStart = fromStart || (std::abs(range[0].get<double>() - start) < 0.05 && range[1] > range[0]);
            EXPECT_LT(range[1].get<double>(), end) << found.dump();
        }
        EXPECT_TRUE(fromStart) << found.dump();
        if (mustStop) {
            EXPECT_EQ(found["paused"], true) << found.dump();
        }
        if (found["paused"] == true) {
            EXPECT_GE(found["currentTime"].get<double>(), last) << found.dump();
            EXPECT_LT(found["currentTime"].get<double>(), end) << found.dump();
        }
    }
}

// Renders the report `html` in a headless Chromium and checks it as a user
// would see it: the script ran without an error, nothing is wider than the
// 1400 pixels, every thumbnail loaded, one marker per boundary of `analysis`
// in order and of its kind, and the detail view zooms.
// With `mustStop`, the played shot is short enough that a headless browser
// always plays it to its end in its time.
void expectRendersWhole(const std::string& chromium, const fixtures::TempDir& dir,
                        const std::string& reportName, const json& analysis, const std::string& video,
                        bool mustStop = false) {
    const std::string inspector = dir.file("inspect-" + reportName);
    std::string page = kInspector;
    page.replace(page.find("REPORT"), 6, reportName);
    fixtures::writeFile(inspector, page);
    // What the inspector found, or the page's text when it wrote nothing.
    auto inspect = [&]() -> std::pair<json, std::string> {
        fixtures::TempDir profile;
        std::vector<std::string> argv = chromiumArgs(chromium, profile.path());
        argv.insert(argv.end(), {"--window-size=1500,1000", "--dump-dom", "file://" + inspector});
        const fixtures::ProcessResult r = fixtures::runProcess(chromium, argv);
        const std::string open = "<pre id=\"result\">";
        const std::size_t begin = r.out.find(open);
        if (r.status != 0 || begin == std::string::npos) return {json(), r.err + r.out.substr(0, 2000)};
        const std::size_t end = r.out.find("</pre>", begin);
        return {json::parse(unescapeText(r.out.substr(begin + open.size(), end - begin - open.size())), nullptr,
                            false),
                r.out.substr(begin, 2000)};
    };
    auto [found, text] = inspect();
    // A browser whose clock ran out before a busy machine had played any of
    // the video (no error) is asked again, twice at most.
    for (int again = 0; again < 2 && found.is_object() && found.value("played", json::array()).empty() &&
                        found.value("playerError", "") == "" && playableInBrowsers(video);
         ++again)
        std::tie(found, text) = inspect();
    ASSERT_TRUE(found.is_object()) << text;
    ASSERT_FALSE(found.contains("failure")) << found.dump();
    EXPECT_EQ(found["script"], "ok");
    EXPECT_EQ(found["errors"], "");
    EXPECT_LE(found["scrollWidth"].get<int>(), found["clientWidth"].get<int>()) << "scrolls sideways";
    EXPECT_LE(found["overviewRight"].get<double>(), 1400.0);
    EXPECT_GT(found["overviewRight"].get<double>(), 1000.0) << "the overview should fill the width";
    EXPECT_GT(found["images"].get<int>(), 0);
    EXPECT_EQ(found["loaded"], found["images"]);

    std::vector<int> boundaries;
    std::vector<std::string> kinds;
    const json& shots = analysis["shots"];
    for (std::size_t k = 1; k < shots.size(); ++k) {
        boundaries.push_back(shots[k]["first_frame"].get<int>() - 1);
        kinds.push_back(shots[k]["begins_with"]);
    }
    EXPECT_EQ(found["markers"].get<std::vector<int>>(), boundaries);
    EXPECT_EQ(found["markerKinds"].get<std::vector<std::string>>(), kinds);
    EXPECT_GE(found["detailCurves"].get<int>(), 1);
    // Pointing at the detail view tells the frame under the pointer.
    EXPECT_EQ(found["readout"].get<std::string>().rfind("frame ", 0), 0u) << found["readout"];
    EXPECT_NE(found["rangeBefore"], found["rangeAfter"]) << "zooming in changes nothing";

    // The editor's view: the shots first, each by three pictures; the
    // decisions collapsed, filtered to the boundaries placed.
    EXPECT_EQ(found["gridBeforePlot"], true);
    EXPECT_EQ(found["shotPictures"].get<std::vector<int>>(), std::vector<int>(shots.size(), 3));
    EXPECT_EQ(found["decisionsOpen"], false);
    EXPECT_EQ(found["placedRows"], boundaries.size());
    // A click copies a timecode.
    EXPECT_EQ(found["copied"], found["timecode"]);
    expectPlaysTheShot(found, video, mustStop);
}

// Makes a video of `frames` frames, 160x120, with a cut every `shotFrames`
// frames (200 as the long-input script does); false when ffmpeg is missing
// or fails.
bool makeLongVideo(const std::string& path, int frames, int shotFrames = 200) {
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    if (access(ffmpeg.c_str(), X_OK) != 0) return false;
    const std::string shot = "floor(n/" + std::to_string(shotFrames) + ")";
    const std::string filter = "rotate=a='" + shot + "*1.3':fillcolor=black,hue=h='mod(" + shot + "*97\\," +
                               "360)':s='1+mod(" + shot + "\\,3)'";
    return fixtures::runProcess(ffmpeg, {ffmpeg, "-nostdin", "-v", "error", "-y", "-filter_threads", "1",
                                         "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-vf", filter,
                                         "-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset",
                                         "ultrafast", "-pix_fmt", "yuv420p", path})
               .status == 0;
}

// The reports of the test clip, of every clip of the development footage
// and of a long video, each rendered by Chromium (one test each, so that
// they run side by side); one screenshot of the long video's report is kept
// in the build folder.
class ReportInBrowser : public ::testing::TestWithParam<const char*> {};

TEST_P(ReportInBrowser, RendersWhole) {
    const std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --test installs it)";
    constexpr int kLongFrames = 5200;
    // Shots of half a second, which the player plays to their end.
    constexpr int kShortFrames = 60;
    constexpr int kShortShot = 12;
    const std::string which = GetParam();
    fixtures::TempDir dir;
    std::string name = which, video;
    if (which == "clip") {
        video = runs::clipPath();
    } else if (which == "long") {
        video = dir.file("long.mp4");
        ASSERT_TRUE(makeLongVideo(video, kLongFrames)) << "ffmpeg could not make the long video";
    } else if (which == "short") {
        video = dir.file("short.mp4");
        ASSERT_TRUE(makeLongVideo(video, kShortFrames, kShortShot))
            << "ffmpeg could not make the short video";
    } else {
        const std::string media = fixtures::mediaDir();
        if (media.empty() || !std::filesystem::exists(media + "/" + which))
            GTEST_SKIP() << "development footage not present";
        video = media + "/" + which;
        name = std::filesystem::path(which).stem().string();
    }
    const fixtures::ProcessResult r = runs::analyse(video, {"--report", "--json", "--quiet", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json analysis = json::parse(fixtures::readFile(dir.file(name + "_analysis.json")), nullptr, false);
    ASSERT_FALSE(analysis.is_discarded());
    expectRendersWhole(chromium, dir, name + "_report.html", analysis, video, which == "short");
    if (which != "long") return;

    ASSERT_EQ(analysis["video"]["frame_count"], kLongFrames);
    // The screenshot for people to look at.
    fixtures::TempDir profile;
    const std::string png = std::string(SHOTSCENE_BUILD_DIR) + "/report_screenshot.png";
    std::vector<std::string> argv = chromiumArgs(chromium, profile.path());
    // With the second shot playing in the page's player.
    argv.insert(argv.end(), {"--window-size=1400,1800", "--screenshot=" + png,
                             "file://" + dir.file("long_report.html") + "#play=2"});
    const fixtures::ProcessResult shot = fixtures::runProcess(chromium, argv);
    ASSERT_EQ(shot.status, 0) << shot.err;
    const cv::Mat image = cv::imread(png, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.cols, 1400);
}

// A page that opens a report in a frame and writes into "result", as JSON,
// the cells of its scene decisions as shown, and how many of them stay
// shown once the shot decisions are filtered to the boundaries placed.
constexpr const char* kSceneInspector = R"HTML(<!DOCTYPE html>
<html><body>
<iframe id="report" src="REPORT" style="width:1400px;height:900px;border:0"></iframe>
<pre id="result">not loaded</pre>
<script>
document.getElementById('report').addEventListener('load', function () {
  var out = {};
  try {
    var d = this.contentDocument;
    out.script = d.body.getAttribute('data-script');
    out.errors = d.body.getAttribute('data-script-errors') || '';
    var heading = d.getElementById('scene-decisions');
    out.heading = heading ? heading.textContent : null;
    var rows = Array.prototype.slice.call(d.querySelectorAll('table.scene-decisions tbody tr'));
    var shown = function () {
      return rows.filter(function (r) { return !r.hidden && r.getBoundingClientRect().height > 0; }).length;
    };
    out.rows = rows.map(function (r) {
      return Array.prototype.map.call(r.cells, function (c) { return c.textContent; });
    });
    out.shown = shown();
    var outcome = d.getElementById('decision-outcome');
    if (outcome) {
      outcome.value = 'placed';
      outcome.dispatchEvent(new Event('change'));
    }
    out.shownAfterFilter = shown();
  } catch (e) {
    out.failure = String(e);
  }
  document.getElementById('result').textContent = JSON.stringify(out);
});
</script></body></html>
)HTML";

// What kSceneInspector found in the report `reportName` of `dir`.
json inspectSceneDecisions(const std::string& chromium, const fixtures::TempDir& dir,
                           const std::string& reportName) {
    const std::string inspector = dir.file("inspect-scenes-" + reportName);
    std::string page = kSceneInspector;
    page.replace(page.find("REPORT"), 6, reportName);
    fixtures::writeFile(inspector, page);
    fixtures::TempDir profile;
    std::vector<std::string> argv = chromiumArgs(chromium, profile.path());
    argv.insert(argv.end(), {"--window-size=1500,1000", "--dump-dom", "file://" + inspector});
    const fixtures::ProcessResult r = fixtures::runProcess(chromium, argv);
    const std::string open = "<pre id=\"result\">";
    const std::size_t begin = r.out.find(open);
    if (r.status != 0 || begin == std::string::npos) return json();
    const std::size_t end = r.out.find("</pre>", begin);
    return json::parse(unescapeText(r.out.substr(begin + open.size(), end - begin - open.size())), nullptr,
                       false);
}

// Grouped sequentially, the page shows one row per scene start, then the
// rejected candidates nearest to being one (at most ten, the nearest
// first), each with the JSON's scene evidence; the shot decisions' filter
// leaves them shown. Grouped by voting, the page has no such table.
TEST(Report, SceneDecisionsInAHeadlessBrowser) {
    constexpr std::size_t kRejectedShown = 10;
    const std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --test installs it)";
    fixtures::TempDir dir;
    // Shots of a second, most of them grouped: more candidates than the
    // table shows.
    const std::string video = dir.file("shots.mp4");
    ASSERT_TRUE(makeLongVideo(video, 900, 25)) << "ffmpeg could not make the video";
    for (const bool sequential : {true, false}) {
        SCOPED_TRACE(sequential ? "sequential" : "voting");
        const fixtures::TempDir out;
        const fixtures::ProcessResult r =
            runs::analyse(video, {"--scene-method", sequential ? "sequential" : "voting", "--report",
                                  "--json", "--quiet", "-o", out.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        const json analysis =
            json::parse(fixtures::readFile(out.file("shots_analysis.json")), nullptr, false);
        ASSERT_FALSE(analysis.is_discarded());
        const json found = inspectSceneDecisions(chromium, out, "shots_report.html");
        ASSERT_TRUE(found.is_object()) << "the browser wrote nothing";
        ASSERT_FALSE(found.contains("failure")) << found.dump();
        EXPECT_EQ(found["script"], "ok");
        EXPECT_EQ(found["errors"], "");
        if (!sequential) {
            EXPECT_TRUE(found["heading"].is_null()) << found.dump();
            EXPECT_TRUE(found["rows"].empty()) << found.dump();
            continue;
        }
        EXPECT_EQ(found["heading"], "Scene decisions");
        // The rows the JSON's evidence makes: every start in order, then the
        // other shots by their margin.
        const json& shots = analysis["shots"];
        std::vector<std::size_t> starts, rejected;
        for (std::size_t k = 1; k < shots.size(); ++k)
            (shots[k]["scene_evidence"]["starts_scene"].get<bool>() ? starts : rejected).push_back(k);
        std::stable_sort(rejected.begin(), rejected.end(), [&](std::size_t p, std::size_t q) {
            return shots[p]["scene_evidence"]["margin"].get<double>() <
                   shots[q]["scene_evidence"]["margin"].get<double>();
        });
        ASSERT_GT(rejected.size(), kRejectedShown);
        rejected.resize(kRejectedShown);
        ASSERT_EQ(starts.size() + 1, analysis["scenes"].size());
        const json& rows = found["rows"];
        ASSERT_EQ(rows.size(), starts.size() + rejected.size()) << found.dump();
        EXPECT_EQ(found["shown"], rows.size());
        EXPECT_EQ(found["shownAfterFilter"], rows.size())
            << "the shot decisions' filter hides the scene decisions";
        std::vector<std::size_t> order = starts;
        order.insert(order.end(), rejected.begin(), rejected.end());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::size_t k = order[i];
            SCOPED_TRACE("shot " + std::to_string(k + 1));
            const json& cells = rows[i];
            ASSERT_EQ(cells.size(), 6u) << cells.dump();
            const json& e = shots[k]["scene_evidence"];
            EXPECT_EQ(cells[0], std::to_string(k + 1));
            EXPECT_EQ(cells[1], std::to_string(shots[k]["first_frame"].get<int>()));
            EXPECT_EQ(cells[2], i < starts.size() ? "scene start" : "no scene start");
            const std::pair<int, const char*> numbers[] = {
                {3, "distance_across"}, {4, "distance_within"}, {5, "margin"}};
            for (const auto& [cell, key] : numbers) {
                const double expected = e[key].get<double>();
                EXPECT_NEAR(std::stod(cells[cell].get<std::string>()), expected,
                            1e-5 * std::max(1.0, std::abs(expected)))
                    << key;
            }
        }
        // A start's confidence is its scene's.
        for (std::size_t s = 0; s < starts.size(); ++s)
            EXPECT_NEAR(std::stod(rows[s][5].get<std::string>()),
                        analysis["scenes"][s + 1]["confidence"].get<double>(),
                        1e-5 * std::max(1.0, analysis["scenes"][s + 1]["confidence"].get<double>()));
    }
}

INSTANTIATE_TEST_SUITE_P(Videos, ReportInBrowser,
                         ::testing::Values("clip", "long", "short", "dev01_cuts_fades.mp4",
                                           "dev02_wipes_dissolves.mp4", "dev03_short_shots.mp4", "fades.mp4",
                                           "testvideo.mp4", "trailer-clip.mp4",
                                           "raw/issue-195-aspect-ratio.mp4", "raw/issue-236-split-copy.mkv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = std::filesystem::path(info.param).stem().string();
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
