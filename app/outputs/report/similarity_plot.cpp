/*
 * Draws a video's frame-to-frame similarity as one SVG string, joined from the fragments that
 * small helpers return. The entry point sets up a Frame, the mapping from frame numbers and values
 * to SVG units, and hands it to the drawing helpers so that all layers share one scale. The order
 * of those calls is the stacking order, since SVG paints later elements over earlier ones: shaded
 * bands, axes and thresholds, boundary and candidate marks, then the curves. Pairs are indexed
 * from 0 and frames numbered from 1, so index p is drawn at frame p + 1.
 */
#include "app/outputs/report/similarity_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/outputs/frame_time.hpp"
#include "app/outputs/report/html.hpp"

namespace shotscene {
namespace {

constexpr double kPlotHeight = 210.0;
constexpr double kLeft = 44.0;
constexpr double kRight = 12.0;
constexpr double kTop = 10.0;
constexpr double kBottom = 46.0;          // room for the frame and time labels
constexpr double kMinTickSpacing = 110.0;  // between ticks, in overview units
constexpr double kMarkSize = 7.0;          // candidate marks below the plot

// With 1000 frames and the overview's plotting width of 1200 - 44 - 12 = 1144, frame 1 lies at x =
// 44 and frame 1000 at 1188. Fewer than two frames would make x() divide by zero.
struct Frame {
    double width;  // of the plotting area
    double height;
    int frames;    // frames of the video, >= 2

    // Frame numbers from 1; a pair is drawn at its earlier frame.
    double x(double frame) const {
        return kLeft + (frame - 1.0) * width / static_cast<double>(frames - 1);
    }
    // SVG's y grows downward, so 1 lies at the top (10) and 0 at the bottom (220). Values outside
    // 0 to 1 are held at the nearer edge; NaN and infinity are drawn at the bottom, so that no
    // invalid coordinate reaches the SVG.
    double y(double value) const {
        const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
        return kTop + (1.0 - v) * height;
    }
    double base() const { return kTop + height; }
};

// Arguments the pattern does not use are ignored. The pattern may hold only floating-point
// conversions, and output past 319 characters is cut off, so text of unknown length is appended
// outside this call.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0,
                   double d = 0.0, double e = 0.0) {
    char text[320];
    std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
    return text;
}

std::string frameLabel(int frame, const FrameRate& frameRate) {
    std::string text = "frame " + std::to_string(frame);
    if (const std::optional<FrameTime> t = frameTime(frame, frameRate)) text += " (" + t->timecode + ")";
    return text;
}

// Frame ticks: 1, 2 or 5 times a power of ten, far enough apart to read.
int tickStep(const Frame& f) {
    // With 1000 frames one frame takes 1144 / 999 = 1.145 units: a step of 50 gives 57 units, too
    // close, and 100 gives 114.5, so 100 is returned.
    const double perFrame = f.width / static_cast<double>(f.frames - 1);
    for (long long scale = 1;; scale *= 10)
        for (long long m : {1, 2, 5})
            if (static_cast<double>(m * scale) * perFrame >= kMinTickSpacing ||
                m * scale >= f.frames)
                return static_cast<int>(m * scale);
}

std::string axes(const Frame& f, const FrameRate& frameRate) {
    std::string svg;
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double y = f.y(v);
        svg += format("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
                      kLeft, y, kLeft + f.width, y);
        svg += format("<text class=\"label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.2f</text>",
                      kLeft - 6, y + 4, v);
    }
    // A step of 100 gives ticks at 1, 100, 200 and so on, not 101. A step of 1 has to be added
    // even at frame 1, or the loop would stay there forever.
    const int step = tickStep(f);
    // Frame 1, then every multiple of the step.
    for (int frame = 1; frame <= f.frames; frame = frame == 1 && step > 1 ? step : frame + step) {
        const double x = f.x(frame);
        // Labels near the right end end there rather than run off the plot.
        const char* anchor = x > kLeft + f.width - 40.0 ? "end" : "middle";
        svg += format("<line class=\"tick\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x,
                      f.base(), x, f.base() + 4);
        svg += format("<text class=\"label\" x=\"%.1f\" y=\"%.1f\"", x, f.base() + 26) +
               " text-anchor=\"" + anchor + "\">" + std::to_string(frame) + "</text>";
        if (const std::optional<FrameTime> t = frameTime(frame, frameRate))
            svg += format("<text class=\"label time\" x=\"%.1f\" y=\"%.1f\"", x, f.base() + 39) +
                   " text-anchor=\"" + anchor + "\">" + t->timecode + "</text>";
    }
    return svg;
}

// The title is escaped here, so callers pass plain text; cls goes into the attribute as it is. A
// band of a single frame is still drawn one unit wide.
std::string band(const Frame& f, double firstFrame, double lastFrame, const char* cls,
                 const std::string& title) {
    const double x1 = f.x(firstFrame), x2 = std::max(f.x(lastFrame), x1 + 1.0);
    return std::string("<rect class=\"") + cls + "\"" +
           format(" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\">", x1, kTop, x2 - x1,
                  f.height) +
           "<title>" + escapeHtml(title) + "</title></rect>";
}

// The ends of the moving average that are fixed values, not measurements.
std::string undefinedEnds(const Frame& f, const shots::ShotDecisions& d) {
    const std::string title = "moving average not measured here (too near the end of the video)";
    const int lastPairFrame = f.frames - 1;  // the last frame that starts a pair
    if (d.averageFirst > d.averageLast) return band(f, 1, lastPairFrame, "undefined", title);
    std::string svg;
    // Pair p is drawn at frame p + 1.
    if (d.averageFirst > 0) svg += band(f, 1, d.averageFirst + 1, "undefined", title);
    // averageLast + 2 is the frame of the first pair past the measured range. With 100 frames and
    // averageLast 90, frames 91 to 99 are shaded, meeting the curve's last point at 91; with
    // averageLast 98 the last pair is measured and nothing is added.
    if (d.averageLast + 2 <= lastPairFrame) svg += band(f, d.averageLast + 1, lastPairFrame, "undefined", title);
    return svg;
}

// Runs of frames without any keypoint match, where no cut can be found.
std::string noMatchRuns(const Frame& f, const std::map<int, FrameDecision>& decided,
                        const FrameRate& frameRate) {
    std::string svg;
    auto it = decided.begin();
    while (it != decided.end()) {
        if (it->second.cut != "no candidate") {
            ++it;
            continue;
        }
        // Entries at frames 10, 11, 12 and 14 give one band over 10 to 12 and another at 14, which
        // relies on the map's ascending order. The inner loop stops on the first entry outside the
        // run and leaves it for the outer loop to examine.
        const int first = it->first;
        int last = first;
        for (++it; it != decided.end() && it->first == last + 1 && it->second.cut == "no candidate"; ++it)
            last = it->first;
        svg += band(f, first, last, "nomatch",
                    frameLabel(first, frameRate) + " to " + std::to_string(last) +
                        ": no keypoint match here nor to the next frame, so no cut can be "
                        "placed (too few keypoints, as on plain or dark pictures)");
    }
    return svg;
}

std::string thresholds(const Frame& f, const shots::ShotDecisions& d) {
    std::string svg;
    const std::pair<double, std::string> lines[] = {
        {d.cutThreshold, "cut below " + formatValue(d.cutThreshold)},
        {d.contextThreshold, "context " + formatValue(d.contextThreshold)},
    };
    for (const auto& [value, name] : lines) {
        // Written as a negation so that NaN is skipped along with zero and negative values.
        if (!(value > 0.0)) continue;
        const double y = f.y(value);
        svg += format("<line class=\"threshold\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\">",
                      kLeft, y, kLeft + f.width, y) +
               "<title>" + escapeHtml(name) + "</title></line>";
    }
    svg += format("<text class=\"label threshold-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">",
                  kLeft + f.width - 2, f.y(d.contextThreshold) - 3) +
           "thresholds: cut " + formatValue(d.cutThreshold) + ", context " +
           formatValue(d.contextThreshold) + "</text>";
    return svg;
}

std::string spans(const Frame& f, const std::map<int, FrameDecision>& decided, const FrameRate& frameRate) {
    std::string svg;
    for (const auto& [frame, d] : decided) {
        // Candidates left to a cut or another boundary would only clutter.
        if (d.candidate == nullptr || d.gradual == "not examined" || d.gradual == "merged away") continue;
        // The span's ends are shifted by one to the plot's frame numbers. The reason is not
        // escaped here because band() does it; doing it twice would show entities in the tooltip.
        svg += band(f, d.candidate->verifiedStart + 1, d.candidate->verifiedEnd + 1,
                    ("span " + outcomeClass(d.gradual)).c_str(),
                    frameLabel(frame, frameRate) + ": gradual " + d.gradual + ", span " +
                        std::to_string(d.candidate->verifiedStart + 1) + "–" +
                        std::to_string(d.candidate->verifiedEnd + 1) + " — " + d.gradualReason);
    }
    return svg;
}

std::string markers(const Frame& f, const shots::ShotRun& run, const std::vector<ShotStart>& starts,
                    const std::map<int, FrameDecision>& decided) {
    std::string svg;
    // Starts at the second shot, as no boundary precedes the first. With k = 1 the line stands at
    // shot 1's last frame and links to shot-2.
    for (std::size_t k = 1; k < run.shots.size() && k < starts.size(); ++k) {
        const int lastBefore = run.shots[k - 1].last;
        const bool cut = starts[k] == ShotStart::Cut;
        const double x = f.x(lastBefore);
        // Decisions are looked up by the same last frame; without an entry the marker is still
        // drawn, only with no reason in its tooltip.
        std::string reason;
        if (const auto found = decided.find(lastBefore); found != decided.end())
            reason = cut ? found->second.cutReason : found->second.gradualReason;
        svg += "<a href=\"#shot-" + std::to_string(k + 1) + "\"><line class=\"marker " +
               (cut ? "cut" : "gradual") + "\" data-frame=\"" + std::to_string(lastBefore) + "\"" +
               format(" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\">", x, kTop, x, f.base()) +
               "<title>" + escapeHtml(frameLabel(lastBefore, frameRateOf(run))) + ": shot " +
               std::to_string(k + 1) + " starts at frame " + std::to_string(run.shots[k].first) +
               (reason.empty() ? "" : " — " + escapeHtml(reason)) + "</title></line></a>";
    }
    return svg;
}

// A triangle under the plot for every decision that placed no boundary.
std::string candidateMarks(const Frame& f, const std::map<int, FrameDecision>& decided,
                           const FrameRate& frameRate) {
    std::string svg;
    for (const auto& [frame, d] : decided) {
        // One frame can carry both a cut and a gradual decision. Comparing addresses below tells
        // them apart even when both hold the same text.
        const std::pair<const std::string*, const std::string*> parts[] = {{&d.cut, &d.cutReason},
                                                                           {&d.gradual, &d.gradualReason}};
        for (const auto& [outcome, reason] : parts) {
            if (outcome->empty() || *outcome == kPlaced || *outcome == "no candidate") continue;
            const bool gradual = outcome == &d.gradual;
            const double x = f.x(frame);
            const double y = f.base();
            // The path runs from the apex to the left corner, along the base and back. A cut's
            // triangle spans y 213 to 220; a gradual one is raised by its own height to 206 to
            // 213, so that both can be seen at one frame.
            svg += "<path class=\"candidate " + outcomeClass(*outcome) +
                   (gradual ? " gradual" : " cut") + "\" data-frame=\"" + std::to_string(frame) +
                   "\" d=\"" +
                   format("M%.1f %.1fl%.1f %.1fh%.1fz", x, y - kMarkSize - (gradual ? kMarkSize : 0.0),
                          -kMarkSize / 2, kMarkSize, kMarkSize) +
                   "\"><title>" + escapeHtml(frameLabel(frame, frameRate)) + ": " +
                   (gradual ? "gradual candidate " : "cut ") + escapeHtml(*outcome) + " — " +
                   escapeHtml(*reason) + "</title></path>";
        }
    }
    return svg;
}

// Both first and last are included. Callers make sure that first <= last, since otherwise the
// point list would be empty.
template <typename Value>
std::string polyline(const Frame& f, const char* cls, std::size_t first, std::size_t last,
                     Value value) {
    std::string svg = std::string("<polyline class=\"") + cls + "\" points=\"";
    char point[64];
    for (std::size_t i = first; i <= last; ++i) {
        std::snprintf(point, sizeof point, "%s%.1f,%.1f", i == first ? "" : " ",
                      f.x(static_cast<double>(i) + 1.0), f.y(value(i)));
        svg += point;
    }
    return svg + "\"/>";
}

}  // namespace

// Only spaces are replaced, and callers put the result into class attributes unescaped, so
// outcomes have to stay plain words.
std::string outcomeClass(const std::string& outcome) {
    std::string cls = outcome;
    std::replace(cls.begin(), cls.end(), ' ', '-');
    return cls;
}

std::string similarityPlotSvg(const shots::ShotRun& run, const std::vector<ShotStart>& starts,
                              const std::map<int, FrameDecision>& decided,
                              const shots::ShotDecisions& decisions) {
    // Returning here also guarantees at least two frames below, which the divisions in Frame::x()
    // and tickStep() need.
    if (run.pairs.empty()) return "<p class=\"note\">The video has a single frame: nothing to plot.</p>";
    Frame f;
    f.frames = static_cast<int>(run.pairs.size()) + 1;
    f.width = kOverviewWidth - kLeft - kRight;
    f.height = kPlotHeight;
    const double totalHeight = kTop + f.height + kBottom;
    std::string svg = format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"similarity-plot overview\" "
        "viewBox=\"0 0 %.0f %.0f\" preserveAspectRatio=\"xMinYMin meet\" role=\"img\" "
        "aria-label=\"frame-to-frame similarity over the whole video\" data-frames=\"%.0f\" "
        "data-left=\"%.1f\">",
        kOverviewWidth, totalHeight, static_cast<double>(f.frames), kLeft);
    svg += undefinedEnds(f, decisions);
    svg += noMatchRuns(f, decided, frameRateOf(run));
    svg += spans(f, decided, frameRateOf(run));
    svg += axes(f, frameRateOf(run));
    svg += thresholds(f, decisions);
    // Markers go under the curves, which let clicks through to them.
    svg += markers(f, run, starts, decided);
    svg += candidateMarks(f, decided, frameRateOf(run));
    svg += polyline(f, "similarity", 0, run.pairs.size() - 1,
                    [&](std::size_t i) { return static_cast<double>(run.pairs[i].combined); });
    // The average is clipped to indices present in both arrays. The bounds stay int until
    // compared: an empty profile makes last negative, which skips the curve, while an unsigned
    // index would wrap to a huge value.
    const int pairCount = static_cast<int>(std::min(run.profile.size(), run.pairs.size()));
    const int first = std::max(decisions.averageFirst, 0);
    const int last = std::min(decisions.averageLast, pairCount - 1);
    if (first <= last)
        svg += polyline(f, "average", static_cast<std::size_t>(first), static_cast<std::size_t>(last),
                        [&](std::size_t i) { return static_cast<double>(run.profile[i].smoothed); });
    // The detail view's window, moved by the page's script.
    svg += format("<rect class=\"window\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>",
                  kLeft, kTop, f.width, f.height);
    return svg + "</svg>";
}

}  // namespace shotscene
