// One result that every output reads: with either method, the boundaries of
// the JSON, the CSV, the statistics, the report, the EDL and the
// OpenTimelineIO timeline are those of the shot list, and where an output
// tells a cut from a gradual transition it says what the JSON says. Each
// boundary of the extended method names the evidence that placed it.
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "app/analysis_runs.hpp"
#include "support/fixtures.hpp"
#include "support/timeline_tools.hpp"

namespace {

using nlohmann::json;

// Boundary (last frame of the shot it ends) -> 'c' cut, 'g' gradual, or '?'
// for an output that does not tell them apart.
using Boundaries = std::map<int, char>;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

Boundaries fromShotList(const std::string& base) {
    Boundaries b;
    const auto shots = runs::numberLines(fixtures::readFile(base + "_shots.txt"));
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) b[shots[i][1]] = '?';
    return b;
}

Boundaries fromJson(const std::string& base) {
    const json doc = json::parse(fixtures::readFile(base + "_analysis.json"));
    Boundaries b;
    const json& shots = doc["shots"];
    for (std::size_t i = 1; i < shots.size(); ++i) {
        const bool gradual = shots[i]["begins_with"] == "gradual";
        EXPECT_EQ(gradual, shots[i]["transition"].is_object()) << "shot " << i + 1;
        b[shots[i - 1]["last_frame"]] = gradual ? 'g' : 'c';
    }
    return b;
}

Boundaries fromShotsCsv(const std::string& base) {
    const auto rows = lines(fixtures::readFile(base + "_shots.csv"));
    Boundaries b;
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) b[std::stoi(csvFields(rows[i]).at(4))] = '?';
    return b;
}

// Rows whose cut or gradual column says "placed".
Boundaries fromStats(const std::string& base) {
    const auto rows = lines(fixtures::readFile(base + "_stats.csv"));
    Boundaries b;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = csvFields(rows[i]);
        if (f.at(4) == "placed") b[std::stoi(f[0])] = 'c';
        if (f.at(6) == "placed") {
            EXPECT_EQ(b.count(std::stoi(f[0])), 0u) << "both a cut and a gradual transition: " << rows[i];
            b[std::stoi(f[0])] = 'g';
            EXPECT_FALSE(f.at(10).empty()) << "a gradual boundary without its span: " << rows[i];
        }
    }
    return b;
}

// The page's data (its boundary marks), its decision table's placed rows
// and its summary line must all say the same.
Boundaries fromReport(const std::string& base) {
    const std::string html = fixtures::readFile(base + "_report.html");
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const std::size_t at = html.find(open);
    EXPECT_NE(at, std::string::npos);
    std::string text = html.substr(at + open.size(), html.find("</script>", at) - at - open.size());
    for (std::size_t p = text.find("<\\/"); p != std::string::npos; p = text.find("<\\/")) text.replace(p, 3, "</");
    Boundaries marks;
    const json data = json::parse(text);
    for (const json& m : data["boundaries"])
        marks[m["frame"]] = m["kind"] == "cut" ? 'c' : 'g';
    // Rows "<tr data-frame="F" ...><td>F</td><td>time</td><td>cut</td><td class="placed">placed</td>".
    Boundaries table;
    const std::string rowStart = "<tr data-frame=\"";
    for (std::size_t at = html.find(rowStart); at != std::string::npos; at = html.find(rowStart, at + 1)) {
        const std::string row = html.substr(at, html.find("</tr>", at) - at);
        if (row.find("<td class=\"placed\">placed</td>") == std::string::npos) continue;
        const int frame = std::stoi(row.substr(rowStart.size()));
        table[frame] = row.find("<td>cut</td>") != std::string::npos ? 'c' : 'g';
    }
    EXPECT_EQ(table, marks) << "the decision table's placed rows are not the boundaries";
    std::size_t cuts = 0, graduals = 0;
    for (const auto& [frame, kind] : marks) (kind == 'c' ? cuts : graduals)++;
    const std::string summary = std::to_string(marks.size() + 1) + (marks.empty() ? " shot (" : " shots (") +
                                std::to_string(cuts) +
                                " after cuts, " + std::to_string(graduals) + " after gradual transitions)";
    EXPECT_NE(html.find(summary), std::string::npos) << summary;
    return marks;
}

// Events at 25 fps, non-drop: a cut event starts at its boundary; a
// dissolve event's dissolve holds it.
Boundaries fromEdl(const std::string& base) {
    auto frames = [](const std::string& tc) {
        int h = 0, m = 0, s = 0, f = 0;
        std::sscanf(tc.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f);
        return ((h * 60 + m) * 60 + s) * 25 + f;
    };
    Boundaries b;
    std::map<int, std::pair<int, int>> dissolves;  // event -> start, length
    std::map<int, int> cutStarts;
    for (const std::string& line : lines(fixtures::readFile(base + ".edl"))) {
        std::istringstream fields(line);
        int event = 0, length = 0;
        std::string reel, channel, kind, in, out;
        if (!(fields >> event >> reel >> channel >> kind)) continue;
        if (kind == "D") fields >> length;
        fields >> in >> out;
        if (kind == "D") dissolves[event] = {frames(in), length};
        else cutStarts[event] = frames(in);
    }
    const auto shots = runs::numberLines(fixtures::readFile(base + "_shots.txt"));
    for (const auto& [event, start] : cutStarts) {
        if (event == 1) continue;
        const auto d = dissolves.find(event);
        if (d == dissolves.end()) {
            b[start] = 'c';
            continue;
        }
        // The shot list's boundary inside the dissolve.
        const int boundary = shots.at(static_cast<std::size_t>(event) - 2)[1];
        EXPECT_TRUE(d->second.first <= boundary && boundary < d->second.first + d->second.second)
            << "event " << event;
        b[boundary] = 'g';
    }
    return b;
}

// Clips: each starts after the boundary it follows; a transition before one
// makes that boundary gradual.
Boundaries fromOtio(const std::string& base) {
    const json doc = json::parse(fixtures::readFile(base + ".otio"));
    Boundaries b;
    bool transition = false, first = true;
    for (const json& item : doc["tracks"]["children"][0]["children"]) {
        if (item["OTIO_SCHEMA"] == "Transition.1") {
            transition = true;
            continue;
        }
        const int start = static_cast<int>(item["source_range"]["start_time"]["value"].get<double>());
        if (!first) b[start] = transition ? 'g' : 'c';
        first = false;
        transition = false;
    }
    return b;
}

// Three shots of 40, 5 and 40 frames with a two-frame flash at frames 21-22,
// then a fade through black and back into the same picture: a cut the
// similarity pass leaves to its quiet time, a flash it may take for a cut,
// and a dip whose two ends look alike, which only the extended method sees.
std::vector<cv::Mat> quickCutsFlashAndDip() {
    fixtures::ClipLayout clip;
    clip.shots = {{40, 0}, {5, 4}, {40, 0}};
    std::vector<cv::Mat> frames = fixtures::renderClip(clip);
    for (int k : {20, 21}) frames[k].convertTo(frames[k], -1, 0.3, 180);
    const cv::Mat last = frames.back().clone();
    constexpr int kFade = 6, kBlack = 4;
    for (int k = 1; k <= kFade; ++k) frames.push_back(last * (1.0 - double(k) / (kFade + 1)));
    for (int k = 0; k < kBlack; ++k) frames.push_back(cv::Mat::zeros(last.size(), last.type()));
    for (int k = 0; k < 40; ++k) {
        const cv::Mat next = fixtures::patternFrame(0, 40 + k, last.size());
        frames.push_back(k < kFade ? cv::Mat(next * (double(k + 1) / (kFade + 1))) : next);
    }
    return frames;
}

const struct Output {
    const char* name;
    std::function<Boundaries(const std::string& base)> boundaries;
} kOutputs[] = {
    {"JSON", fromJson},      {"shots CSV", fromShotsCsv}, {"statistics", fromStats},
    {"report", fromReport},  {"EDL", fromEdl},            {"OpenTimelineIO", fromOtio},
};

void expectOneResult(const std::string& video, const std::string& dir, const std::string& stem) {
    for (const char* method : {"similarity", "extended"}) {
        SCOPED_TRACE(stem + " --method " + method);
        const std::string out = dir + "/" + method;
        std::filesystem::create_directories(out);
        const fixtures::ProcessResult r =
            runs::analyse(video, {"--quiet", "--method", method, "--json", "--csv", "--stats", "--report",
                                  "--edl", "--otio", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string base = out + "/" + stem;
        const Boundaries list = fromShotList(base);
        const Boundaries kinds = fromJson(base);
        for (const Output& output : kOutputs) {
            SCOPED_TRACE(output.name);
            Boundaries got = output.boundaries(base);
            for (auto& [frame, kind] : got) {
                const auto known = kinds.find(frame);
                if (kind != '?' && known != kinds.end()) {
                    EXPECT_EQ(kind, known->second) << "at frame " << frame;
                }
                kind = '?';
            }
            EXPECT_EQ(got, list);
        }
        // Whatever the extended evidence placed is said with its values.
        const std::string stats = fixtures::readFile(base + "_stats.csv");
        if (std::string(method) == "similarity") {
            EXPECT_EQ(stats.find("extended evidence"), std::string::npos);
            EXPECT_NE(fixtures::readFile(base + "_report.html").find("method similarity"), std::string::npos);
        } else {
            EXPECT_NE(fixtures::readFile(base + "_report.html").find("method extended"), std::string::npos);
        }
        EXPECT_EQ(json::parse(fixtures::readFile(base + "_analysis.json"))["method"], method);
        // Both timelines load in OpenTimelineIO, where its sources are.
        const fixtures::TimelineTools& tools = fixtures::timelineTools();
        if (!tools.present) continue;
        ASSERT_EQ(tools.problem, "");
        for (const fixtures::LoadedTimeline& t : fixtures::loadTimelines({base + ".otio", base + ".edl"}, 25.0))
            EXPECT_TRUE(t.loaded) << t.path << ": " << t.message;
    }
}

TEST(OneResult, EveryOutputHasTheShotListsBoundariesWithBothMethods) {
    fixtures::TempDir dir;
    const std::string video = dir.file("mixed.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, quickCutsFlashAndDip(), 25.0));
    expectOneResult(video, dir.file("mixed"), "mixed");
    expectOneResult(runs::clipPath(), dir.file("clip"), "clip");
    // The extended method places boundaries of its own here, each with its
    // evidence and values.
    const std::string stats = fixtures::readFile(dir.file("mixed/extended/mixed_stats.csv"));
    EXPECT_NE(stats.find("extended evidence \"\"cuts\"\": an abrupt change: frames 45 and 46 differ by "),
              std::string::npos)
        << stats;
    EXPECT_NE(stats.find("extended evidence \"\"dips\"\": a transition over frames "), std::string::npos);
    EXPECT_NE(stats.find("extended evidence \"\"flash\"\": frames 20 and 21 differ by "), std::string::npos);
}

// The development footage at 25 fps, where the extended method adds fades
// through black and wipes the similarity pass does not find.
TEST(OneResult, FootageAtTwentyFiveFramesPerSecond) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    fixtures::TempDir dir;
    for (const char* clip : {"dev01_cuts_fades", "dev03_short_shots", "fades"}) {
        const std::string link = dir.file(std::string(clip) + ".mp4");
        std::filesystem::create_symlink(media + "/" + clip + ".mp4", link);
        expectOneResult(link, dir.file(clip), clip);
    }
}

}  // namespace
