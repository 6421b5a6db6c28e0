/*
 * Builds the HTML report as one string and writes it in a single go. writeReport works out the
 * shot starts and the per-frame decisions once and passes them to the sections, so the shot grid,
 * plot, decision table and script data agree. Thumbnails are embedded in the page and looked up by
 * the positions reportFramePositions names, so they must be collected before writing; the video
 * itself is only linked, by an address videoAddress can make. Shots, scenes and frames are
 * numbered from 1 on the page, while the vectors behind them start at 0.
 */
#include "app/outputs/report/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/output_file.hpp"
#include "common/percent_encoding.hpp"
#include "common/subtitles.hpp"
#include "app/outputs/frame_time.hpp"
#include "app/outputs/frame_decisions.hpp"
#include "app/outputs/report/html.hpp"
#include "app/outputs/report/report_script.hpp"
#include "app/outputs/report/similarity_plot.hpp"

namespace shotscene {
namespace {

// The selectors must match the class names and ids written by the functions below; a name changed
// on one side alone loses its styling. The raw string lets the backslash of the CSS escape in the
// play symbol reach the page unchanged.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #222; background: #fafafa; }
h1 { font-size: 22px; margin: 0 0 4px; word-break: break-all; }
h2 { font-size: 18px; margin: 28px 0 8px; }
h3 { font-size: 15px; margin: 0; }
.summary, .meta, .note { color: #555; margin: 4px 0 10px; }
.legend span { display: inline-block; margin-right: 18px; }
.swatch { display: inline-block; width: 18px; height: 4px; vertical-align: middle; margin-right: 6px; }
.plot { background: #fff; border: 1px solid #ddd; padding: 4px; }
.plot svg { display: block; width: 100%; height: auto; }
.similarity-plot { user-select: none; }
.similarity-plot polyline { fill: none; pointer-events: none; }
.similarity-plot .similarity { stroke: #3b6ea5; stroke-width: 1.2; }
.similarity-plot .average { stroke: #e08a00; stroke-width: 2; }
.similarity-plot .marker, .similarity-plot .dmarker { stroke-width: 3; opacity: 0.75; }
.similarity-plot .cut.marker, .similarity-plot .cut.dmarker { stroke: #d62728; }
.similarity-plot .gradual.marker, .similarity-plot .gradual.dmarker { stroke: #2ca02c; }
.similarity-plot .grid { stroke: #e4e4e4; }
.similarity-plot .tick { stroke: #999; }
.similarity-plot .label { font-size: 11px; fill: #666; }
.similarity-plot .threshold { stroke: #7b2d8e; stroke-dasharray: 5 3; stroke-width: 1; }
.similarity-plot .threshold-label { fill: #7b2d8e; }
.similarity-plot .undefined { fill: #e8e8e8; }
.similarity-plot .nomatch { fill: #fde2c4; }
.similarity-plot .span { fill: #2ca02c; opacity: 0.12; }
.similarity-plot .span.rejected, .similarity-plot .span.merged-away, .similarity-plot .span.not-merged { fill: #888; }
.similarity-plot .candidate { stroke: #fff; stroke-width: 0.5; }
.similarity-plot .candidate.cut { fill: #d62728; }
.similarity-plot .candidate.gradual { fill: #2ca02c; }
.similarity-plot .candidate.quiet-time, .similarity-plot .candidate.not-examined { opacity: 0.55; }
.similarity-plot .window { fill: none; stroke: #3b6ea5; stroke-width: 2; }
.controls { margin: 8px 0 4px; }
.controls button { font: inherit; padding: 2px 10px; margin-right: 4px; }
.controls span { color: #555; margin-left: 8px; }
.readout { margin: 4px 2px 0; min-height: 2.8em; font-size: 13px; color: #333; }
table.decisions { border-collapse: collapse; width: 100%; background: #fff; font-size: 13px; }
table.decisions th, table.decisions td { border: 1px solid #ddd; padding: 3px 6px; text-align: left; vertical-align: top; }
table.decisions tr[data-frame] { cursor: pointer; }
table.decisions tr[data-frame]:hover { background: #eef4fb; }
table.decisions .placed { color: #1a7f1a; font-weight: 600; }
.scene { background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 10px 12px; margin: 12px 0; }
.scene h3 .meta { font-weight: normal; margin-left: 8px; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(310px, 1fr)); gap: 10px; margin-top: 8px; }
.shot { margin: 0; font-size: 12px; border: 1px solid #e2e2e2; border-radius: 4px; padding: 4px; background: #fcfcfc; }
.shot.cut { border-left: 3px solid #d62728; }
.shot.gradual { border-left: 3px solid #2ca02c; }
.shot button.play { display: flex; gap: 2px; padding: 0; border: 0; background: none; cursor: pointer; position: relative; }
.shot button.play[disabled] { cursor: default; }
.shot button.play:not([disabled]):hover::after { content: "\25B6"; position: absolute; left: 50%; top: 50%; transform: translate(-50%, -50%); color: #fff; font-size: 26px; text-shadow: 0 0 6px #000; }
img.thumb, .missing { display: block; border: 1px solid #999; }
.missing { width: 96px; height: 54px; background: #eee; color: #888; text-align: center; line-height: 54px; font-size: 11px; }
.shot figcaption { margin-top: 3px; }
.shot .begins { color: #888; }
.shot.cut .begins { color: #d62728; }
.shot.gradual .begins { color: #2ca02c; }
button.tc { font: 12px ui-monospace, monospace; border: 1px solid #ccc; border-radius: 3px; background: #fff; padding: 0 3px; cursor: copy; }
button.tc.copied { background: #dff3df; border-color: #2ca02c; }
#player { position: sticky; top: 0; z-index: 2; background: #222; color: #fff; padding: 8px; border-radius: 6px; margin: 8px 0; display: flex; gap: 12px; align-items: flex-start; }
#player[hidden] { display: none; }
#player video { width: 640px; max-width: 60vw; max-height: 45vh; background: #000; }
#player p { margin: 0; }
#player button { font: inherit; margin-top: 8px; }
details.decisions-box { margin: 16px 0; }
details.decisions-box summary { cursor: pointer; font-size: 16px; font-weight: 600; }
.filters { margin: 8px 0; }
.filters input, .filters select { font: inherit; margin-right: 8px; }
)";

// Accepts both kinds of slash, so "a/b.mp4" and "a\b.mp4" both give "b.mp4"; a path without either
// is returned whole.
std::string fileName(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// "00:00:01.600 – 00:00:04.000 · frames 41–100", the times left out when the
// frame rate is unusable.
std::string spanText(int first, int last, const FrameRate& rate) {
    std::string text;
    const std::optional<SpanTimes> times = spanTimes(first, last, rate);
    if (times) text = times->start.timecode + " – " + times->end.timecode + " · ";
    return text + "frames " + std::to_string(first) + "–" + std::to_string(last);
}

// "1 scene", "3 scenes".
std::string count(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Each comparison adds 0 or 1, so a start that is neither a cut nor a gradual transition, such as
// the start of the video, is counted in neither sum.
std::string summary(const StageResults& a, const std::vector<ShotStart>& starts) {
    const shots::ShotRun& run = a.shots;
    std::size_t cuts = 0, graduals = 0;
    for (ShotStart s : starts) {
        cuts += s == ShotStart::Cut;
        graduals += s == ShotStart::Gradual;
    }
    // The text stands as written unless the rate is usable. Five significant digits show
    // 24000/1001 as "23.976" and a whole rate as plain "30".
    char rate[64] = "frame rate unknown";
    if (frameRateUsable(run.frameRate))
        std::snprintf(rate, sizeof rate, "%.5g fps", static_cast<double>(run.frameRate));
    return "<p class=\"summary\">" + escapeHtml(a.videoPath) + " · method " + methodName(run.method) + " · " +
           std::to_string(run.frameCount) + " frames · " + rate + " · " +
           std::to_string(shots::pictureWidth(run)) + "×" + std::to_string(shots::pictureHeight(run)) +
           " · " + count(run.shots.size(), "shot") + " (" + std::to_string(cuts) + " after cuts, " +
           std::to_string(graduals) + " after gradual transitions) · " + count(a.scenes.size(), "scene") +
           "</p>\n";
}

// Frames a window of the detail view shows at least and at first.
constexpr int kMinDetailFrames = 40;
constexpr int kInitialDetailFrames = 500;
// At most this many timecodes go into the page; longer videos get them for
// every 10th, 100th ... frame, where the detail view puts its ticks.
constexpr int kMaxTimecodes = 20000;

// A similarity rounded for the page (the plot cannot show more).
double rounded(float value) {
    // Four decimals keep the page small: 0.87654 becomes 0.8765. A value that is not finite
    // becomes 0, because JSON has no way to write one.
    return std::isfinite(value) ? std::round(static_cast<double>(value) * 1e4) / 1e4 : 0.0;
}

// The detail view's data, for the page's script.
std::string reportData(const StageResults& a, const std::vector<ShotStart>& starts,
                       const std::map<int, FrameDecision>& decided, const shots::ShotDecisions& d) {
    using json = nlohmann::json;
    const shots::ShotRun& run = a.shots;
    json data;
    data["frames"] = run.frameCount;
    data["minFrames"] = kMinDetailFrames;
    data["initialFrames"] = kInitialDetailFrames;
    // The plotting area of the overview starts 44 units from the left and ends 12 before the right
    // edge. These margins must agree with the ones similarityPlotSvg draws with, or positions in
    // the overview would stand for the wrong frames.
    data["overviewLeft"] = 44.0;
    data["overviewWidth"] = kOverviewWidth - 44.0 - 12.0;
    json combined = json::array(), average = json::array();
    // Pair i compares frames i + 1 and i + 2 and is listed under the first of them. The profile
    // may be shorter than the pairs, so its length is checked before it is read. An average that
    // was not measured goes out as null, which keeps it apart from a real average of 0.
    for (std::size_t i = 0; i < run.pairs.size(); ++i) {
        combined.push_back(rounded(run.pairs[i].combined));
        const bool measured = i < run.profile.size() && averageMeasured(d, static_cast<int>(i) + 1);
        average.push_back(measured ? json(rounded(run.profile[i].smoothed)) : json(nullptr));
    }
    data["combined"] = combined;
    data["average"] = average;
    json undefinedRanges = json::array();
    // The last frame has no successor, so 100 frames make 99 pairs and the ranges end at frame 99.
    const int lastPairFrame = run.frameCount - 1;
    // A first position beyond the last means the average was measured nowhere, and the whole video
    // becomes one undefined range.
    if (d.averageFirst > d.averageLast) {
        undefinedRanges.push_back({1, lastPairFrame});
    } else {
        // The bounds are pair positions counted from 0, so adding 1 gives the frame. With
        // averageFirst 5 the range is 1 to 6; with averageLast 93 in 100 frames the other is 94 to
        // 99. Each range reaches the outermost measured frame, which leaves no gap between the
        // grey area and the curve.
        if (d.averageFirst > 0) undefinedRanges.push_back({1, d.averageFirst + 1});
        if (d.averageLast + 2 <= lastPairFrame) undefinedRanges.push_back({d.averageLast + 1, lastPairFrame});
    }
    data["undefined"] = undefinedRanges;
    // The step grows tenfold until the list fits: 200000 frames give a step of 10 and 20000
    // timecodes.
    int step = 1;
    while (run.frameCount / step > kMaxTimecodes) step *= 10;
    data["timeStep"] = step;
    json times = json::array();
    bool haveTimes = true;
    // Entry j of the list belongs to frame (j + 1) * step, so no entry may be skipped. The first
    // frame without a time ends the loop, and the whole list is then replaced by null.
    for (int f = step; f <= run.frameCount && haveTimes; f += step) {
        const std::optional<FrameTime> t = frameTime(f, frameRateOf(run));
        haveTimes = t.has_value();
        if (t) times.push_back(t->timecode);
    }
    data["times"] = haveTimes ? times : json(nullptr);
    data["thresholds"] = json::array({{{"value", d.cutThreshold}, {"name", "cut: below " + formatValue(d.cutThreshold)}},
                                      {{"value", d.contextThreshold}, {"name", "context rule: below " + formatValue(d.contextThreshold)}}});
    json boundaries = json::array();
    // Starts at 1 because no boundary lies before the first shot. A boundary is listed at the last
    // frame of the shot before it: when the first shot ends at frame 40, the entry has frame 40
    // and shot 2, the shot that a click on it should show.
    for (std::size_t k = 1; k < run.shots.size() && k < starts.size(); ++k) {
        const int frame = run.shots[k - 1].last;
        const bool cut = starts[k] == ShotStart::Cut;
        const auto found = decided.find(frame);
        // The reason comes from the decision of the kind that placed the boundary, since one frame
        // can carry both a cut and a gradual decision. It stays empty when nothing was recorded
        // for the frame.
        const std::string reason = found == decided.end() ? ""
                                   : cut                  ? found->second.cutReason
                                                          : found->second.gradualReason;
        boundaries.push_back({{"frame", frame}, {"kind", cut ? "cut" : "gradual"}, {"shot", k + 1}, {"reason", reason}});
    }
    data["boundaries"] = boundaries;
    json marks = json::array(), nomatch = json::array();
    // The map runs in frame order, so a frame without keypoint matches can extend the last range
    // when it follows directly: frames 12, 13 and 14 become the single range 12 to 14.
    for (const auto& [frame, fd] : decided) {
        if (fd.cut == "no candidate") {
            if (!nomatch.empty() && nomatch.back()[1].get<int>() == frame - 1)
                nomatch.back()[1] = frame;
            else
                nomatch.push_back({frame, frame});
        } else if (!fd.cut.empty()) {
            marks.push_back({{"frame", frame}, {"kind", "cut"}, {"outcome", fd.cut}, {"reason", fd.cutReason}});
        }
        // Tested apart from the cut, so one frame can give a mark of each kind. A gradual decision
        // without a span is left out here, as there is no stretch to draw, but decisionTable still
        // lists it.
        const std::optional<FrameSpan> span = gradualSpan(fd);
        if (!fd.gradual.empty() && span)
            marks.push_back({{"frame", frame}, {"kind", "gradual"}, {"outcome", fd.gradual},
                             {"reason", fd.gradualReason}, {"first", span->first},
                             {"last", span->last}});
    }
    data["marks"] = marks;
    data["nomatch"] = nomatch;
    // The loop below turns "</" into "<\/". JSON reads "\/" as a plain slash, so the script gets
    // the same text back, while the HTML parser no longer sees a closing tag inside a reason.
    std::string text = data.dump();
    // Nothing in it may close the script element.
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at))
        text.replace(at, 2, "<\\/");
    return "<script type=\"application/json\" id=\"report-data\">" + text + "</script>\n";
}

std::string timeOfFrame(int frame, const FrameRate& frameRate) {
    // A frame without a usable time gives an empty table cell rather than dropping the row.
    const std::optional<FrameTime> t = frameTime(frame, frameRate);
    return t ? t->timecode : "";
}

// Every decision, one row each; a run of frames without keypoint matches
// is one row.
std::string decisionTable(const StageResults& a, const std::map<int, FrameDecision>& decided) {
    const FrameRate rate = frameRateOf(a.shots);
    std::string html =
        "<table class=\"decisions\"><thead><tr><th>frame</th><th>time</th><th>what</th>"
        "<th>outcome</th><th>why</th></tr></thead><tbody>\n";
    // Outcome and reason are escaped because they are free text; `frames` and `what` go in as they
    // are, since the calls below build them from numbers and fixed words. data-frame holds the
    // first frame of a joined run.
    auto row = [&](int frame, const std::string& frames, const char* what, const std::string& outcome,
                   const std::string& reason) {
        html += "<tr data-frame=\"" + std::to_string(frame) + "\" class=\"" + outcomeClass(outcome) +
                "\"><td>" + frames + "</td><td>" + timeOfFrame(frame, rate) + "</td><td>" + what +
                "</td><td class=\"" + (outcome == kPlaced ? "placed" : "") + "\">" +
                escapeHtml(outcome) + "</td><td>" + escapeHtml(reason) + "</td></tr>\n";
    };
    std::size_t rows = 0;
    // The iterator is advanced in the body, because a joined run jumps past several entries at
    // once.
    for (auto it = decided.begin(); it != decided.end();) {
        const auto& [frame, d] = *it;
        // A run goes on while the frames are consecutive, have no candidate and carry no gradual
        // decision, so that such a decision keeps a row of its own. If 12, 13 and 14 have no match
        // and 14 also has a gradual decision, the rows are 12–13, then 14 as a cut, then 14 as
        // gradual.
        if (d.cut == "no candidate") {
            int last = frame;
            auto next = std::next(it);
            while (next != decided.end() && next->first == last + 1 && next->second.cut == "no candidate" &&
                   next->second.gradual.empty()) {
                last = next->first;
                ++next;
            }
            row(frame, last == frame ? std::to_string(frame) : std::to_string(frame) + "–" + std::to_string(last),
                "cut", d.cut, d.cutReason);
            ++rows;
            // Only the first frame of a run can have a gradual decision, because the loop above
            // stops before any later frame that has one.
            if (!d.gradual.empty()) row(frame, std::to_string(frame), "gradual", d.gradual, d.gradualReason);
            it = next;
            continue;
        }
        if (!d.cut.empty()) row(frame, std::to_string(frame), "cut", d.cut, d.cutReason), ++rows;
        if (!d.gradual.empty()) {
            const std::optional<FrameSpan> span = gradualSpan(d);
            // This local text hides the function of the same name within the block. The score is
            // added only when the decision points to its candidate, which can be null.
            const std::string spanText =
                !span ? ""
                      : " (span " + std::to_string(span->first) + "–" + std::to_string(span->last) +
                            (d.candidate != nullptr ? ", score " + formatValue(d.candidate->score) : "") +
                            ")";
            row(frame, std::to_string(frame), "gradual", d.gradual, d.gradualReason + spanText);
            ++rows;
        }
        ++it;
    }
    if (rows == 0) html += "<tr><td colspan=\"5\">The similarity never dropped: nothing to decide.</td></tr>\n";
    return html + "</tbody></table>\n";
}

std::string plotSection(const StageResults& a, const std::vector<ShotStart>& starts,
                        const std::map<int, FrameDecision>& decided, const shots::ShotDecisions& decisions) {
    // The colours of the legend repeat those in kStyle by hand, so a colour changed there has to
    // be changed here as well. The note describes the rules of the shot stage in words and needs
    // the same care when those rules change.
    std::string html =
        "<h2>Frame-to-frame similarity</h2>\n"
        "<p class=\"legend\"><span><i class=\"swatch\" style=\"background:#3b6ea5\"></i>"
        "similarity of each frame to the next</span>"
        "<span><i class=\"swatch\" style=\"background:#e08a00\"></i>moving average (11 frames)</span>"
        "<span><i class=\"swatch\" style=\"background:#d62728\"></i>cut</span>"
        "<span><i class=\"swatch\" style=\"background:#2ca02c\"></i>gradual transition</span>"
        "<span><i class=\"swatch\" style=\"background:#7b2d8e\"></i>thresholds</span>"
        "<span><i class=\"swatch\" style=\"background:#e8e8e8;height:10px\"></i>average not measured</span>"
        "<span><i class=\"swatch\" style=\"background:#fde2c4;height:10px\"></i>no keypoint match</span></p>\n"
        "<p class=\"note\">A drop of the similarity below the cut threshold is a cut candidate. It "
        "becomes a cut unless the frames on either side of it still match (a momentary "
        "disturbance), the pairs before it were already dissimilar (context rule), or it lies in "
        "the half second after a cut (quiet time). Where no keypoint matches, the similarity is 0 "
        "and no cut can be placed. A deep valley of the moving average is a gradual candidate; it "
        "becomes a transition only when the frames confirm a steady change and its end frames "
        "differ. Triangles under the plot mark the candidates that placed no boundary; hover over "
        "any mark for its reason, click a boundary to see the shot it starts. Drag over the "
        "overview, or use the buttons and the mouse wheel, to choose what the detail view shows.</p>\n"
        "<h3>Whole video</h3>\n<div class=\"plot\" id=\"overview\">" +
        similarityPlotSvg(a.shots, starts, decided, decisions) + "</div>\n";
    // A video with no frame pairs, such as one of a single frame, ends here. Its page has no
    // detail view, no decision table and no report-data element, so the script cannot count on
    // finding them.
    if (a.shots.pairs.empty()) return html;
    html += "<h3>Detail</h3>\n<div class=\"controls\"><button id=\"zoom-in\" type=\"button\">zoom in</button>"
            "<button id=\"zoom-out\" type=\"button\">zoom out</button>"
            "<button id=\"pan-left\" type=\"button\">&larr;</button>"
            "<button id=\"pan-right\" type=\"button\">&rarr;</button>"
            "<button id=\"whole\" type=\"button\">whole video</button><span id=\"detail-range\"></span></div>\n"
            "<div class=\"plot\" id=\"detail-view\"><svg xmlns=\"http://www.w3.org/2000/svg\" "
            "class=\"similarity-plot detail\" id=\"detail\" viewBox=\"0 0 1200 266\" "
            "role=\"img\" aria-label=\"frame-to-frame similarity, detail\"></svg>"
            "<p class=\"readout\" id=\"detail-readout\">Point at the detail view for the values "
            "and decisions of a frame.</p></div>\n"
            "<details class=\"decisions-box\" id=\"decisions\"><summary>Decisions</summary>\n"
            "<p class=\"note\">Every spot where the similarity dropped or a "
            "valley formed, with what was decided there and why; a decision about frames F and "
            "F + 1 is listed at F. Click a row to show it in the detail view.</p>\n"
            "<p class=\"filters\"><input type=\"search\" id=\"decision-filter\" "
            "placeholder=\"filter: frame, time, reason\" aria-label=\"filter the decisions\">"
            "<select id=\"decision-outcome\" aria-label=\"which decisions\">"
            "<option value=\"\">every decision</option>"
            "<option value=\"placed\">boundaries placed</option>"
            "<option value=\"not-placed\">candidates not placed</option></select>"
            "<span id=\"decision-count\"></span></p>\n" +
            decisionTable(a, decided) +
            (decisions.graduals.empty()
                 ? "<p class=\"note\">No valley of the moving average was deep enough to be a "
                   "gradual candidate.</p>\n"
                 : "") +
            "</details>\n" + reportData(a, starts, decided, decisions);
    return html;
}

// The sequential grouping's decisions: every scene start and the
// candidates that came nearest to being one, with the distances across and
// within and the margin against the best grouping.
std::string sceneDecisionSection(const StageResults& a) {
    constexpr std::size_t kRejectedShown = 10;
    // A grouping that kept no evidence leaves this whole section out of the page, heading
    // included.
    if (a.sceneEvidence == nullptr) return "";
    const std::vector<scenes::ShotEvidence>& evidence = *a.sceneEvidence;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> rejected;
    // The first shot opens the first scene without any decision, so the loop starts at the second.
    // Checking both lengths lets `row` index the evidence and the shots with the same k.
    for (std::size_t k = 1; k < evidence.size() && k < a.shots.shots.size(); ++k)
        (evidence[k].startsScene ? starts : rejected).push_back(k);
    // A small margin means the candidate came close to being a scene start, so the ascending order
    // puts the closest ones first and the cut to ten below keeps those. The sort must come before
    // the resize.
    std::sort(rejected.begin(), rejected.end(),
              [&](std::size_t p, std::size_t q) { return evidence[p].margin < evidence[q].margin; });
    if (rejected.size() > kRejectedShown) rejected.resize(kRejectedShown);
    std::string html =
        "<h2 id=\"scene-decisions\">Scene decisions</h2>\n<p class=\"note\">Scenes are the "
        "least-cost cut of the shots into runs alike in colour. Across: the mean keyframe distance "
        "between the shots before a start and those after it; within: the mean distance of the "
        "pairs on the same side. Confidence: how much worse, in costs of one scene, the best "
        "grouping without this start is; for a rejected candidate, how much worse the best "
        "grouping with a start there is.</p>\n"
        "<table class=\"decisions scene-decisions\"><thead><tr><th>shot</th><th>frame</th>"
        "<th>outcome</th><th>across</th><th>within</th><th>confidence</th></tr></thead><tbody>\n";
    // The row names the first frame of the shot that would open the scene, whereas the decision
    // table lists a boundary at the frame before it.
    auto row = [&](std::size_t k, const char* outcome) {
        const scenes::ShotEvidence& e = evidence[k];
        html += "<tr data-frame=\"" + std::to_string(a.shots.shots[k].first) + "\"><td>" +
                std::to_string(k + 1) + "</td><td>" + std::to_string(a.shots.shots[k].first) + "</td><td>" +
                outcome + "</td><td>" + formatValue(e.across) + "</td><td>" + formatValue(e.within) +
                "</td><td>" + formatValue(e.margin) + "</td></tr>\n";
    };
    // The starts come in shot order and the rejected ones in order of margin, so the shot numbers
    // in the table do not rise throughout.
    for (std::size_t k : starts) row(k, "scene start");
    for (std::size_t k : rejected) row(k, "no scene start");
    if (starts.empty() && rejected.empty())
        html += "<tr><td colspan=\"6\">One shot: nothing to decide.</td></tr>\n";
    return html + "</tbody></table>\n";
}

// The thumbnail of a frame (1-based), or a bordered placeholder.
std::string thumbnailHtml(const Thumbnails& thumbnails, int frame, const std::string& alt) {
    // The thumbnails are keyed by position from 0, so frame 41 is looked up as 40. A frame that
    // was not collected and one with no JPEG bytes get the same placeholder.
    const auto found = thumbnails.find(frame - 1);
    if (found == thumbnails.end() || found->second.jpeg.empty())
        return "<div class=\"missing\">no frame</div>";
    const Thumbnail& t = found->second;
    // The picture is placed in the page itself as base64, so the report needs no picture files
    // beside it. Its width and height are written out, which lets the browser lay out the grid
    // before decoding.
    return "<img class=\"thumb\" src=\"data:image/jpeg;base64," + base64(t.jpeg) + "\" width=\"" +
           std::to_string(t.width) + "\" height=\"" + std::to_string(t.height) + "\" alt=\"" +
           escapeHtml(alt) + "\" title=\"" + escapeHtml(alt) + "\">";
}

// Seconds for the page's player, to the microsecond.
std::string secondsText(const FrameTime& t) {
    char text[48];
    // The fraction is padded to six digits: 1000500 microseconds give "1.000500", where an
    // unpadded remainder would read as "1.500".
    std::snprintf(text, sizeof text, "%lld.%06lld", t.microseconds / 1000000, t.microseconds % 1000000);
    return text;
}

// A timecode that copies itself on a click.
std::string timecodeButton(const FrameTime& t, const char* what) {
    return "<button type=\"button\" class=\"tc\" title=\"copy the " + std::string(what) +
           " timecode\">" + t.timecode + "</button>";
}

// One shot of the grid: its first, middle and last frames, a click on which
// plays it; its timecodes; its frames.
std::string shotFigure(const StageResults& a, std::size_t index, ShotStart start,
                       const Thumbnails& thumbnails) {
    // The index counts from 0 and the number in the ids and captions from 1, so index 6 becomes
    // "shot-7", the shot number that reportData gives for a boundary.
    const shots::ShotRecord& shot = a.shots.shots[index];
    const std::string number = std::to_string(index + 1);
    const std::optional<SpanTimes> times = spanTimes(shot.first, shot.last, frameRateOf(a.shots));
    std::string html = "<figure class=\"shot " + std::string(shotStartName(start)) +
                       "\" id=\"shot-" + number + "\" data-shot=\"" + number + "\"";
    // data-last: when its last frame starts, where the player stops.
    const std::optional<FrameTime> last = frameTime(shot.last, frameRateOf(a.shots));
    // The times are left out when the frame rate gives none; the play button is then disabled, and
    // the figure still shows its pictures and frame numbers.
    if (times && last)
        html += " data-start=\"" + secondsText(times->start) + "\" data-end=\"" + secondsText(times->end) +
                "\" data-last=\"" + secondsText(*last) + "\"";
    html += "><button type=\"button\" class=\"play\"" +
            std::string(times ? " title=\"play shot " + number + "\"" : " disabled") + ">";
    // The middle frame must be computed exactly as in reportFramePositions, integer division
    // included, or the lookup would miss and show a placeholder. For frames 41 to 100 both arrive
    // at frame 70.
    const struct {
        const char* name;
        int frame;
    } pictures[] = {{"first", shot.first}, {"middle", (shot.first + shot.last) / 2}, {"last", shot.last}};
    for (const auto& p : pictures)
        html += thumbnailHtml(thumbnails, p.frame,
                              "Shot " + number + ", " + p.name + " frame " + std::to_string(p.frame));
    // Any start that is neither a cut nor a gradual transition is described as the start of the
    // video.
    const char* begins = start == ShotStart::Cut       ? "after a cut"
                         : start == ShotStart::Gradual ? "after a gradual transition"
                                                       : "start of the video";
    html += "</button><figcaption><b>Shot " + number + "</b> <span class=\"begins\">" + begins +
            "</span><br>";
    if (times)
        html += timecodeButton(times->start, "start") + " – " + timecodeButton(times->end, "end") + " · ";
    html += "frames " + std::to_string(shot.first) + "–" + std::to_string(shot.last) +
            "</figcaption></figure>\n";
    return html;
}

std::string sceneSection(const StageResults& a, std::size_t index, const std::vector<ShotStart>& starts,
                         const Thumbnails& thumbnails) {
    const scenes::Scene& scene = a.scenes[index];
    const std::string number = std::to_string(index + 1);
    // firstShot and lastShot are indexes from 0 with both ends included, so 0 and 2 read as "shots
    // 1–3".
    std::string html = "<section class=\"scene\" id=\"scene-" + number + "\"><h3>Scene " + number +
                       "<span class=\"meta\">" +
                       spanText(scene.first, scene.last, frameRateOf(a.shots)) + " · shots " +
                       std::to_string(scene.firstShot + 1) + "–" +
                       std::to_string(scene.lastShot + 1) + "</span></h3>\n<div class=\"grid\">\n";
    const std::size_t shotCount = a.shots.shots.size();
    for (int s = scene.firstShot; s <= scene.lastShot; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        // A scene's range is checked against the shots before indexing, so an index outside them
        // is skipped. `starts` is not checked and must have an entry for every shot.
        if (s >= 0 && k < shotCount) html += shotFigure(a, k, starts[k], thumbnails);
    }
    return html + "</div></section>\n";
}

// The player the shots play in: the source video, by the address given,
// loaded only when a shot is first played.
std::string playerHtml(const std::string& videoHref) {
    // The address sits in data-src, not src, so the browser has nothing to fetch until the script
    // sets it. It is escaped because it stands in a quoted attribute.
    return "<div id=\"player\" hidden><video id=\"player-video\" controls preload=\"none\" "
           "data-src=\"" + escapeHtml(videoHref) + "\"></video><div><p id=\"player-caption\"></p>"
           "<button type=\"button\" id=\"player-close\">close</button></div></div>\n";
}

// The absolute path to what `path` names, keeping the links it names: a
// video or a folder given through a link stays the link, so that the page's
// address follows the names the user gave, and moving them together keeps
// it working. Up to its last ".." it is resolved, as the system resolves
// ".." (from where a link leads).
std::filesystem::path namedPath(const std::filesystem::path& path, std::error_code& error) {
    namespace fs = std::filesystem;
    const fs::path absolute = fs::absolute(path, error);
    // `resolved` holds the path up to the last ".." seen so far, and `rest` the plain names since
    // then.
    fs::path resolved, rest;
    for (const fs::path& part : absolute) {
        if (part == "..") {
            // Resolving follows links before stepping up. If /v/link leads to /data/x, then
            // /v/link/../a.mp4 becomes /data/a.mp4; dropping the names as text would give
            // /v/a.mp4, a different file. `rest` is cleared because its names are now part of
            // `resolved`.
            resolved = fs::weakly_canonical(resolved / rest / part, error);
            // Leaving the names in place would append them a second time at the next ".." or at
            // the end.
            rest.clear();
        } else if (part != "." && !part.empty()) {
            // A "." and the empty part after a trailing slash are dropped, since videoAddress
            // compares the two paths name by name and would take them for folders.
            rest /= part;
        }
    }
    return resolved.empty() ? rest : resolved / rest;
}

}  // namespace

std::set<long long> reportFramePositions(const shots::ShotRun& run) {
    std::set<long long> positions;
    // Frames 41 to 100 give the positions 40, 69 and 99. In a shot of one frame the three are
    // equal and the set keeps one. A change to the frames shotFigure shows has to be made here
    // too.
    for (const shots::ShotRecord& shot : run.shots)
        positions.insert({shot.first - 1LL, (shot.first + shot.last) / 2 - 1LL, shot.last - 1LL});
    return positions;
}

std::string videoAddress(const std::string& videoPath, const std::string& reportPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::path(reportPath).parent_path();
    // A report path without a folder has an empty parent, which stands for the current folder.
    if (folder.empty()) folder = ".";
    const fs::path video = namedPath(videoPath, error);
    // Both paths go through namedPath, so links and ".." are treated alike on either side. The
    // comparison works on the names alone and gives an empty path when none leads from one to the
    // other, as between two Windows drives.
    const fs::path relative = error ? fs::path() : video.lexically_relative(namedPath(folder, error));
    const bool isRelative = !error && !relative.empty();
    const std::string path = isRelative ? relative.generic_string() : fs::absolute(videoPath, error).generic_string();
    return (isRelative ? "" : "file://") + percentEncodedPath(path);
}

std::string writeReport(const std::string& path, const StageResults& analysis, const ReportMedia& media) {
    const std::vector<ShotStart> starts = shotStarts(analysis.shots);
    // Used when the analysis carries no decisions. It is static so that the reference below always
    // refers to a living object, and the sections need no null check.
    static const shots::ShotDecisions kNone;
    const shots::ShotDecisions& decisions = analysis.decisions ? *analysis.decisions : kNone;
    const std::map<int, FrameDecision> decided = frameDecisions(analysis.shots, decisions);
    // Escaped once here, because the name goes into both the title element and the heading.
    const std::string title = escapeHtml(fileName(analysis.videoPath));
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>" + title + " – shots and scenes</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n" +
                       summary(analysis, starts) +
                       "<h2 id=\"shots\">Shots by scene</h2>\n<p class=\"note\">Each shot by its "
                       "first, middle and last frames: click them to play the shot from the "
                       "video (it must stay where it is, relative to this page), click a "
                       "timecode to copy it.</p>\n" +
                       playerHtml(media.videoHref);
    for (std::size_t i = 0; i < analysis.scenes.size(); ++i)
        html += sceneSection(analysis, i, starts, media.thumbnails);
    html += sceneDecisionSection(analysis);
    html += plotSection(analysis, starts, decided, decisions);
    // The script stands at the end of the body, so the elements and the report-data block it works
    // on are already parsed when it runs. It goes in unescaped, as HTML references are not decoded
    // inside a script element, and must therefore not contain a closing script tag.
    html += "<script>";
    html += kReportScript;
    html += "</script>\n</body>\n</html>\n";

    // Binary mode keeps the bytes as built, without any translation of line ends.
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fwrite(html.data(), 1, html.size(), file.get());
    // The report counts as written only once commit succeeds; otherwise the caller gets the file's
    // own error text.
    return file.commit() ? "" : file.error();
}

// Has the signature of ExportWriter, which has no room for the media, so they travel inside the
// analysis. When they are absent an empty set takes their place: the page is still complete, with
// placeholders for the pictures and no video address.
std::string writeReportOf(const std::string& path, const StageResults& analysis) {
    static const ReportMedia none;
    return writeReport(path, analysis, analysis.media != nullptr ? *analysis.media : none);
}

}  // namespace shotscene
