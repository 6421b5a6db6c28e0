// Each change is told with what the signatures show there: the change
// between the frames at a cut (straight and allowing for a pan, against its
// neighbours'), and for a gradual transition its span, how far its end
// frames differ and the brightness it runs through.
#include "shots/extended/decision_record.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace shots::extended {
namespace {

std::string value(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

bool holds(const std::vector<int>& list, int x) { return std::binary_search(list.begin(), list.end(), x); }

// Frames from 1 in the words, from 0 in `frames`; a boundary at L lies
// between frames L and L + 1.
bool inside(const std::vector<FrameSignature>& f, int frame) {
    return frame >= 1 && frame <= static_cast<int>(f.size()) && f[frame - 1].valid;
}

std::string changeAt(const std::vector<FrameSignature>& f, int last) {
    if (!inside(f, last) || !inside(f, last + 1)) return "frames not decoded";
    const FrameSignature& a = f[last - 1];
    const FrameSignature& b = f[last];
    double around = 0.0;
    if (inside(f, last - 1)) around = std::max(around, signatureDistance(f[last - 2], a));
    if (inside(f, last + 2)) around = std::max(around, signatureDistance(b, f[last + 1]));
    return "frames " + std::to_string(last) + " and " + std::to_string(last + 1) + " differ by " +
           value(signatureDistance(a, b)) + " (" + value(shiftedDistance(a, b, kPanCells)) +
           " allowing for a pan; the neighbouring pairs by " + value(around) + "), brightness " +
           value(meanLuma(a)) + " to " + value(meanLuma(b));
}

std::string spanText(const std::vector<FrameSignature>& f, int first, int last) {
    std::string text = "frames " + std::to_string(first) + "-" + std::to_string(last);
    if (!inside(f, first) || !inside(f, last)) return text;
    double darkest = meanLuma(f[first - 1]);
    for (int k = first; k <= last; ++k)
        if (inside(f, k)) darkest = std::min(darkest, meanLuma(f[k - 1]));
    return text + ": its end frames differ by " + value(signatureDistance(f[first - 1], f[last - 1])) +
           " (" + value(shiftedDistance(f[first - 1], f[last - 1], kPanCells)) +
           " allowing for a pan), brightness " + value(meanLuma(f[first - 1])) + " down to " +
           value(darkest) + " and " + value(meanLuma(f[last - 1])) + " at its ends";
}

// The span a gradual boundary fills: a claim the evidence made in its turn
// that holds it, else any claim that does, else the two frames either side.
std::pair<int, int> spanOf(int boundary, const Boundaries& before, const Boundaries& after) {
    const std::pair<int, int>* any = nullptr;
    for (const auto& claim : after.claimed) {
        if (claim.first > boundary || boundary >= claim.second) continue;
        const bool fresh = std::find(before.claimed.begin(), before.claimed.end(), claim) == before.claimed.end();
        if (fresh) return claim;
        if (any == nullptr) any = &claim;
    }
    return any != nullptr ? *any : std::pair<int, int>{boundary, boundary + 1};
}

// What the evidence itself said of this boundary in its turn, with its
// measurements: "; <why> (name value, ...)", or "" when it said nothing.
std::string ownWords(const std::string& name, int boundary, bool placed, const Boundaries& before,
                     const Boundaries& after) {
    for (std::size_t i = after.notes.size(); i > before.notes.size(); --i) {
        const EvidenceNote& n = after.notes[i - 1];
        if (n.evidence != name || n.boundary != boundary || n.placed != placed) continue;
        std::string words = n.why.empty() ? "" : "; " + n.why;
        for (std::size_t k = 0; k < n.values.size(); ++k)
            words += (k == 0 ? " (" : ", ") + n.values[k].first + " " + value(n.values[k].second) +
                     (k + 1 == n.values.size() ? ")" : "");
        return words;
    }
    return "";
}

}  // namespace

void recordChanges(const std::string& name, const Boundaries& before, const Boundaries& after,
                   const std::vector<FrameSignature>& frames, EvidenceRecord& record) {
    for (int last : before.cuts)
        if (!holds(after.cuts, last) && !holds(after.gradual, last)) {
            // The evidence's own words say why; without them, a flash.
            const std::string words = ownWords(name, last, false, before, after);
            record.decisions.push_back(
                {last, false, false, name,
                 changeAt(frames, last) +
                     (words.empty() ? ", but the picture before it returns: a flash or a glitch" : words)});
        }
    for (int last : before.gradual)
        if (!holds(after.gradual, last) && !holds(after.cuts, last)) {
            const std::pair<int, int> span = spanOf(last, before, after);
            // Without a transition that holds it the evidence's own words say why.
            const bool held = span != std::pair<int, int>{last, last + 1};
            record.decisions.push_back({last, true, false, name,
                                        (held ? "inside the transition of " + spanText(frames, span.first, span.second)
                                              : "no transition ends here: " + changeAt(frames, last)) +
                                            ownWords(name, last, false, before, after)});
        }
    for (int last : after.cuts)
        if (!holds(before.cuts, last))
            record.decisions.push_back({last, false, true, name,
                                        "an abrupt change: " + changeAt(frames, last) +
                                            ownWords(name, last, true, before, after)});
    for (int last : after.gradual)
        if (!holds(before.gradual, last)) {
            const std::pair<int, int> span = spanOf(last, before, after);
            record.decisions.push_back({last, true, true, name,
                                        "a transition over " + spanText(frames, span.first, span.second) +
                                            ownWords(name, last, true, before, after),
                                        span.first, span.second});
        }
}

void finishRecord(const std::vector<int>& boundaries, EvidenceRecord& record) {
    std::map<int, EvidenceDecision> last;  // the last decision per boundary
    for (EvidenceDecision& d : record.decisions) last[d.boundary] = std::move(d);
    record.decisions.clear();
    record.transitions.clear();
    for (auto& [boundary, d] : last) {
        if (holds(boundaries, boundary) != d.placed) continue;
        if (d.placed && d.gradual) record.transitions.push_back({boundary, d.spanFirst, d.spanLast});
        record.decisions.push_back(std::move(d));
    }
}

}  // namespace shots::extended
