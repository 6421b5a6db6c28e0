/*
 * Builds a single HTML page in memory, with its style, plot and pictures inline, and opens the
 * output file only when the page is complete. How each shot starts is worked out once, and that
 * list is passed to the summary, the plot and the scene sections, so that their counts and colours
 * agree. Scenes refer to shots by index, and a shot finds its picture by its key2 frame number, so
 * the thumbnails must be keyed by that same number.
 */
#include "app/report.hpp"

#include <cstdio>

#include "common/output_file.hpp"
#include "common/subtitles.hpp"
#include "app/frame_time.hpp"
#include "app/html.hpp"
#include "app/similarity_plot.hpp"

namespace shotscene {
namespace {

// The .cut and .gradual rules take effect only while shotStartName returns those words, since
// shotFigure uses its result as a class. The line and marker colours are repeated by hand in the
// legend of plotSection, so a colour changed here must be changed there too.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #222; background: #fafafa; }
h1 { font-size: 22px; margin: 0 0 4px; word-break: break-all; }
h2 { font-size: 18px; margin: 28px 0 8px; }
h3 { font-size: 15px; margin: 0; }
.summary, .meta, .note { color: #555; margin: 4px 0 10px; }
.legend span { display: inline-block; margin-right: 18px; }
.swatch { display: inline-block; width: 18px; height: 4px; vertical-align: middle; margin-right: 6px; }
.plot-scroll { overflow-x: auto; background: #fff; border: 1px solid #ddd; padding: 4px; }
.similarity-plot polyline { fill: none; pointer-events: none; }
.similarity-plot .similarity { stroke: #3b6ea5; stroke-width: 1.2; }
.similarity-plot .average { stroke: #e08a00; stroke-width: 2; }
.similarity-plot .marker { stroke-width: 3; opacity: 0.75; }
.similarity-plot .marker.cut { stroke: #d62728; }
.similarity-plot .marker.gradual { stroke: #2ca02c; }
.similarity-plot .grid { stroke: #e4e4e4; }
.similarity-plot .tick { stroke: #999; }
.similarity-plot .label { font-size: 11px; fill: #666; }
.scene { background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 12px; margin: 12px 0; }
.strip { display: flex; flex-wrap: wrap; gap: 10px; }
.shot { margin: 0; width: 160px; font-size: 12px; }
.shot img, .shot .missing { display: block; width: 160px; height: auto; border-radius: 3px; }
.shot .missing { height: 90px; background: #eee; color: #888; text-align: center; line-height: 90px; }
.shot figcaption { margin-top: 3px; }
.shot .begins { color: #888; }
.shot.cut .begins { color: #d62728; }
.shot.gradual .begins { color: #2ca02c; }
)";

// Cuts after the last separator of either kind: "clips/a.mp4" gives "a.mp4", a bare name comes
// back whole, and a path ending in a separator gives "".
std::string fileName(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// "00:00:01.600 – 00:00:04.000 · frames 41–100", the times left out when the
// frame rate is unusable.
std::string spanText(int first, int last, const FrameRate& rate) {
    std::string text;
    const std::optional<SpanTimes> times = spanTimes(first, last, rate);
    // Both times come together or not at all, so the text never shows half a span; the frame
    // numbers are printed in either case.
    if (times) text = times->start.timecode + " – " + times->end.timecode + " · ";
    return text + "frames " + std::to_string(first) + "–" + std::to_string(last);
}

// "1 scene", "3 scenes".
std::string count(std::size_t n, const char* noun) {
    // Zero takes the plural, "0 scenes". The plural is formed by adding an s, so pass only nouns
    // for which that is right.
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string summary(const Analysis& a, const std::vector<ShotStart>& starts) {
    const shots::ShotRun& run = a.shots;
    std::size_t cuts = 0, graduals = 0;
    for (ShotStart s : starts) {
        // Each comparison adds 1 or 0. A shot that starts in neither way is in neither count, so
        // with 5 shots, one of them opening the video, 3 cuts and 1 gradual transition add up to
        // 4, not 5.
        cuts += s == ShotStart::Cut;
        graduals += s == ShotStart::Gradual;
    }
    // This text stays when the rate is unusable. Otherwise five significant digits are printed
    // without trailing zeros: 25 gives "25 fps" and 23.976024 gives "23.976 fps".
    char rate[64] = "frame rate unknown";
    if (frameRateUsable(run.frameRate))
        std::snprintf(rate, sizeof rate, "%.5g fps", static_cast<double>(run.frameRate));
    // The path is escaped because a file name may hold & or <, which would otherwise be read as
    // markup.
    return "<p class=\"summary\">" + escapeHtml(a.videoPath) + " · " +
           std::to_string(run.frameCount) + " frames · " + rate + " · " +
           std::to_string(run.width) + "×" + std::to_string(run.height) + " · " +
           count(run.shots.size(), "shot") + " (" + std::to_string(cuts) + " after cuts, " +
           std::to_string(graduals) + " after gradual transitions) · " +
           count(a.scenes.size(), "scene") + "</p>\n";
}

std::string plotSection(const Analysis& a, const std::vector<ShotStart>& starts) {
    return "<h2>Frame-to-frame similarity</h2>\n"
           "<p class=\"legend\"><span><i class=\"swatch\" style=\"background:#3b6ea5\"></i>"
           "similarity of each frame to the next</span>"
           "<span><i class=\"swatch\" style=\"background:#e08a00\"></i>moving average</span>"
           "<span><i class=\"swatch\" style=\"background:#d62728\"></i>cut</span>"
           "<span><i class=\"swatch\" style=\"background:#2ca02c\"></i>gradual transition</span></p>\n"
           "<p class=\"note\">A cut is placed where the similarity drops to almost zero. A deep "
           "valley of the moving average is a gradual transition only when the frames confirm a "
           "steady change; the valleys without a marker were not confirmed. Click a marker to see "
           "the shot it starts.</p>\n"
           "<div class=\"plot-scroll\">" +
           similarityPlotSvg(a.shots, starts) + "</div>\n";
}

// The index counts from 0 while the page counts from 1, so index 0 becomes "Shot 1" with the id
// shot-1. A link to a shot has to use the number counted from 1.
std::string shotFigure(const Analysis& a, std::size_t index, ShotStart start,
                       const Thumbnails& thumbnails) {
    const shots::ShotRecord& shot = a.shots.shots[index];
    const std::string number = std::to_string(index + 1);
    std::string html = "<figure class=\"shot " + std::string(shotStartName(start)) +
                       "\" id=\"shot-" + number + "\">";
    const auto found = thumbnails.find(shot.key2);
    // A missing entry and an entry with no JPEG bytes are treated alike: the shot keeps its place
    // in the strip with a grey box, so a frame that could not be read does not remove its caption.
    if (found != thumbnails.end() && !found->second.jpeg.empty()) {
        const Thumbnail& t = found->second;
        // Base64 text has no quotes or angle brackets, so it can stand in the attribute unescaped.
        html += "<img src=\"data:image/jpeg;base64," + base64(t.jpeg) + "\" width=\"" +
                std::to_string(t.width) + "\" height=\"" + std::to_string(t.height) +
                "\" alt=\"Shot " + number + ", frame " + std::to_string(shot.key2) + "\">";
    } else {
        html += "<div class=\"missing\">no frame</div>";
    }
    // Whatever is neither a cut nor a gradual transition is worded as the start of the video, so a
    // further kind of start would need its own branch here.
    const char* begins = start == ShotStart::Cut       ? "after a cut"
                         : start == ShotStart::Gradual ? "after a gradual transition"
                                                       : "start of the video";
    html += "<figcaption><b>Shot " + number + "</b> <span class=\"begins\">" + begins +
            "</span><br>" + spanText(shot.first, shot.last, frameRateOf(a.shots)) +
            "</figcaption></figure>\n";
    return html;
}

// firstShot and lastShot are indices from 0, both included: 2 and 4 are shown as "shots 3–5" and
// draw three figures.
std::string sceneSection(const Analysis& a, std::size_t index, const std::vector<ShotStart>& starts,
                         const Thumbnails& thumbnails) {
    const scenes::Scene& scene = a.scenes[index];
    const std::string number = std::to_string(index + 1);
    std::string html = "<section class=\"scene\" id=\"scene-" + number + "\"><h3>Scene " + number +
                       "</h3><p class=\"meta\">" +
                       spanText(scene.first, scene.last, frameRateOf(a.shots)) + " · shots " +
                       std::to_string(scene.firstShot + 1) + "–" +
                       std::to_string(scene.lastShot + 1) + "</p>\n<div class=\"strip\">\n";
    const std::size_t shotCount = a.shots.shots.size();
    for (int s = scene.firstShot; s <= scene.lastShot; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        // The sign is tested apart from the cast, since -1 turns into a huge unsigned number. An
        // index outside the shot list is skipped; starts is read by the same index, so it must
        // hold an entry for every shot.
        if (s >= 0 && k < shotCount) html += shotFigure(a, k, starts[k], thumbnails);
    }
    return html + "</div></section>\n";
}

}  // namespace

// Returns "" on success, otherwise the output file's own error text.
std::string writeReport(const std::string& path, const Analysis& analysis,
                        const Thumbnails& thumbnails) {
    const std::vector<ShotStart> starts = shotStarts(analysis.shots);
    // Escaped once here and then used as it is in both the title and the heading; escaping it
    // again would show the entities as text.
    const std::string title = escapeHtml(fileName(analysis.videoPath));
    // The charset must be declared because the page holds characters outside ASCII, such as the
    // dashes, the middle dots and the multiplication sign.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>" + title + " – shots and scenes</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n" +
                       summary(analysis, starts) + plotSection(analysis, starts) + "<h2>Scenes</h2>\n";
    // With no scenes the heading stands alone and the page is still valid.
    for (std::size_t i = 0; i < analysis.scenes.size(); ++i)
        html += sceneSection(analysis, i, starts, thumbnails);
    html += "</body>\n</html>\n";

    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fwrite(html.data(), 1, html.size(), file.get());
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
