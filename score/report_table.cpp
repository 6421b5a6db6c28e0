/*
 * Prints scores as fixed-width text, either per video with totals or summed by class. Both tables
 * add up raw counts per method and let cell derive the ratios from the sums, so a total is
 * weighted by the number of boundaries and is no average of the rows above. Methods are told apart
 * by their label alone and appear in the order first met.
 */
#include "score/report_table.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace score {
namespace {

constexpr int kVideoWidth = 28;

// Shows matches over true boundaries, false positives, then precision, recall and F1. With 8
// matched, 2 missed and 1 extra this reads 8/10, 1, 0.889, 0.800, 0.842.
std::string cell(const Counts& c) {
    char text[64];
    std::snprintf(text, sizeof text, "%3d/%-3d %3d  %5.3f %5.3f %5.3f", c.truePositives,
                  c.truePositives + c.falseNegatives, c.falsePositives, c.precision(),
                  c.recall(), c.f1());
    return text;
}

void row(std::ostream& out, const std::string& video, const std::string& method,
         const Score& s) {
    char head[128];
    std::snprintf(head, sizeof head, "%-*s %-10s", kVideoWidth, video.c_str(), method.c_str());
    out << head << " | " << cell(s.cuts) << " | " << cell(s.gradual) << " | " << cell(s.all)
        << "\n";
}

}  // namespace

void printTable(std::ostream& out, const std::vector<VideoRows>& videos) {
    char head[128];
    std::snprintf(head, sizeof head, "%-*s %-10s", kVideoWidth, "video", "method");
    const std::string group = "  tp/true  fp    P     R     F1 ";
    // The 11 added to the video width stands for the space and the 10-character method column of
    // the row heads.
    out << std::string(kVideoWidth + 11, ' ') << " | cuts" << std::string(group.size() - 4, ' ')
        << " | gradual" << std::string(group.size() - 7, ' ') << " | both\n";
    out << head << " | " << group << " | " << group << " | " << group << "\n";
    // The map sorts its keys by name, so the order of first appearance is kept separately for the
    // total rows.
    std::vector<std::string> order;
    std::map<std::string, Score> totals;
    for (const VideoRows& v : videos)
        for (const MethodScore& m : v.methods) {
            // This test must come before the lookup below, which inserts the method. Both precede
            // the check for results, so a method without any still gets a total row, with 0/0 and
            // ratios of 1.000.
            if (totals.find(m.method) == totals.end()) order.push_back(m.method);
            Score& t = totals[m.method];
            if (!m.present) {
                char line[160];
                std::snprintf(line, sizeof line, "%-*s %-10s | no results\n", kVideoWidth,
                              v.video.c_str(), m.method.c_str());
                out << line;
                continue;
            }
            row(out, v.video, m.method, m.score);
            // Only these three counts are summed; the classes and index lists of a total stay
            // empty.
            t.cuts += m.score.cuts;
            t.gradual += m.score.gradual;
            t.all += m.score.all;
        }
    for (const std::string& method : order) row(out, "total", method, totals[method]);
}

void printClassTable(std::ostream& out, const std::vector<VideoRows>& videos) {
    std::vector<std::string> methods;
    std::map<std::string, std::map<std::string, Counts>> counts;  // class -> method -> counts
    std::map<std::string, std::map<std::string, int>> hits;       // class -> method -> in negatives
    for (const VideoRows& v : videos)
        for (const MethodScore& m : v.methods) {
            if (std::find(methods.begin(), methods.end(), m.method) == methods.end())
                methods.push_back(m.method);
            // The method is already listed by now, so it keeps its row in each class even when
            // this video adds nothing.
            if (!m.present) continue;
            for (const auto& [cls, c] : m.score.classes) counts[cls][m.method] += c;
            for (const auto& [cls, n] : m.score.negativeHits) hits[cls][m.method] += n;
        }
    // Indexing creates a missing entry, so a class known only from its negative hits gets rows as
    // well.
    for (const auto& [cls, byMethod] : hits) counts[cls];
    char head[160];
    std::snprintf(head, sizeof head, "%-*s %-10s | %s | false in negatives\n", kVideoWidth, "class",
                  "method", "  tp/true  fp    P     R     F1 ");
    out << head;
    for (const auto& [cls, byMethod] : counts)
        for (const std::string& method : methods) {
            const auto c = byMethod.find(method);
            // A method with no counts in this class is shown as zeros, which keeps the methods of
            // a class in adjacent rows.
            const Counts shown = c == byMethod.end() ? Counts{} : c->second;
            char line[200];
            std::snprintf(line, sizeof line, "%-*s %-10s | %s |", kVideoWidth, cls.c_str(),
                          method.c_str(), cell(shown).c_str());
            out << line;
            const auto h = hits.find(cls);
            // The last column stays blank for a class without hits from any method; once one
            // method has a hit, the others show 0.
            if (h != hits.end()) {
                const auto n = h->second.find(method);
                out << " " << (n == h->second.end() ? 0 : n->second);
            }
            out << "\n";
        }
}

}  // namespace score
