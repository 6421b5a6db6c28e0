/*
 * Draws the similarity curve as one string of SVG text, built front to back: header, axes, shot
 * markers, then the curves, so that later parts paint over earlier ones. A single Frame, filled in
 * once from the number of pairs, turns pair indexes and similarity values into pixels for all of
 * these parts, which keeps grid, ticks, markers and curves aligned. Horizontal positions are pair
 * indexes counted from 0, while the frame numbers shown to the reader count from 1.
 */
#include "app/similarity_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shotscene {
namespace {

// Room per pair of frames; the plot scrolls sideways when it is wide.
constexpr double kPixelsPerPair = 1.5;
// With 1.5 pixels a pair, the minimum applies below 760 pairs and the maximum above 20000, where
// pairs are squeezed closer together.
constexpr double kMinPlotWidth = 1140.0;
constexpr double kMaxPlotWidth = 30000.0;
constexpr double kPlotHeight = 220.0;
constexpr double kLeft = 44.0;
constexpr double kRight = 12.0;
constexpr double kTop = 10.0;
constexpr double kBottom = 34.0;
constexpr double kMinTickSpacing = 80.0;  // pixels between frame ticks

struct Frame {
    double width;   // of the plotting area
    double height;
    std::size_t pairs;

    // Spreads the pairs from the left edge to the right edge, the last one at pairs - 1. A lone
    // pair is centred, which also avoids dividing by zero.
    double x(double pair) const {
        return pairs < 2 ? kLeft + width / 2 : kLeft + pair * width / static_cast<double>(pairs - 1);
    }
    // SVG's y grows downwards, so the value is flipped: 1 lies at the top, 0 at the bottom, and
    // 0.75 gives 10 + 0.25 * 220 = 65. NaN and infinities are drawn as 0, since they would
    // otherwise put unusable coordinates in the SVG.
    double y(float value) const {
        const double v = std::isfinite(value) ? std::clamp(static_cast<double>(value), 0.0, 1.0) : 0.0;
        return kTop + (1.0 - v) * height;
    }
};

// The arguments are all doubles, so patterns may hold only floating-point conversions, whole
// numbers being written with %.0f. Text beyond 255 characters is cut off.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0,
                   double d = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

// Frame ticks: 1, 2 or 5 times a power of ten, far enough apart to read.
long long tickStep(const Frame& f) {
    // 101 pairs on 1140 pixels give 11.4 pixels a frame: steps 1, 2 and 5 reach at most 57 pixels,
    // so 10 is returned, at 114. The loop ends because the width is positive.
    const double pixelsPerFrame = f.pairs < 2 ? f.width : f.width / static_cast<double>(f.pairs - 1);
    long long step = 1;
    for (long long scale = 1;; scale *= 10) {
        for (long long m : {1, 2, 5}) {
            step = m * scale;
            if (static_cast<double>(step) * pixelsPerFrame >= kMinTickSpacing) return step;
        }
    }
}

std::string axes(const Frame& f) {
    std::string svg;
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double y = f.y(static_cast<float>(v));
        svg += format("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
                      kLeft, y, kLeft + f.width, y);
        svg += format("<text class=\"label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.2f</text>",
                      kLeft - 6, y + 4, v);
    }
    const long long step = tickStep(f);
    const double base = kTop + f.height;
    // Pair i joins frames i + 1 and i + 2: frame n sits at pair n - 1.
    for (long long frame = step; frame <= static_cast<long long>(f.pairs); frame += step) {
        const double x = f.x(static_cast<double>(frame - 1));
        svg += format("<line class=\"tick\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x,
                      base, x, base + 5);
        svg += format("<text class=\"label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>",
                      x, base + 18, static_cast<double>(frame));
    }
    svg += format("<text class=\"label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">frame</text>",
                  kLeft + f.width, base + 32);
    return svg;
}

// value(i) is called for each i below count, so count must not exceed the length of the data
// behind it.
template <typename Value>
std::string polyline(const Frame& f, const char* cls, std::size_t count, Value value) {
    std::string svg = std::string("<polyline class=\"") + cls + "\" points=\"";
    char point[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(point, sizeof point, "%s%.1f,%.1f", i == 0 ? "" : " ",
                      f.x(static_cast<double>(i)), f.y(value(i)));
        svg += point;
    }
    return svg + "\"/>";
}

std::string markers(const Frame& f, const shots::ShotRun& run, const std::vector<ShotStart>& starts) {
    std::string svg;
    // Starts at 1 because the first shot has no boundary before it. The link targets count shots
    // from 1, hence k + 1.
    for (std::size_t k = 1; k < run.shots.size() && k < starts.size(); ++k) {
        const int lastBefore = run.shots[k - 1].last;
        const bool cut = starts[k] == ShotStart::Cut;
        // The marker stands on the pair that joins the two shots: if the earlier one ends at frame
        // 120, that is pair 119, joining frames 120 and 121.
        const double x = f.x(static_cast<double>(lastBefore - 1));
        char text[512];
        std::snprintf(text, sizeof text,
                      "<a href=\"#shot-%zu\"><line class=\"marker %s\" x1=\"%.1f\" y1=\"%.1f\" "
                      "x2=\"%.1f\" y2=\"%.1f\"><title>%s: shot %zu starts at frame %d</title></line></a>",
                      k + 1, cut ? "cut" : "gradual", x, kTop, x, kTop + f.height,
                      cut ? "cut" : "gradual transition", k + 1, run.shots[k].first);
        svg += text;
    }
    return svg;
}

}  // namespace

std::string similarityPlotSvg(const shots::ShotRun& run, const std::vector<ShotStart>& starts) {
    if (run.pairs.empty()) return "<p class=\"note\">The video has a single frame: nothing to plot.</p>";
    Frame f;
    f.pairs = run.pairs.size();
    f.width = std::clamp(kPixelsPerPair * static_cast<double>(f.pairs), kMinPlotWidth, kMaxPlotWidth);
    f.height = kPlotHeight;
    const double totalWidth = kLeft + f.width + kRight;
    const double totalHeight = kTop + f.height + kBottom;
    std::string svg = format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"similarity-plot\" width=\"%.0f\" "
        "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
        "aria-label=\"frame-to-frame similarity\">",
        totalWidth, totalHeight, totalWidth, totalHeight);
    svg += axes(f);
    // Markers go under the curves, which let clicks through to them.
    svg += markers(f, run, starts);
    svg += polyline(f, "similarity", run.pairs.size(),
                    [&](std::size_t i) { return run.pairs[i].combined; });
    if (!run.profile.empty())
        svg += polyline(f, "average", std::min(run.profile.size(), run.pairs.size()),
                        [&](std::size_t i) { return run.profile[i].smoothed; });
    return svg + "</svg>";
}

}  // namespace shotscene
