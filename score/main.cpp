// shotscene_score: precision, recall and F1 of shot boundaries against
// ground-truth files, per video and in total, for one or more runs.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/output_names.hpp"
#include "score/detections.hpp"
#include "score/ground_truth.hpp"
#include "score/matching.hpp"
#include "score/report_table.hpp"

namespace fs = std::filesystem;

namespace {

void usage(std::ostream& out) {
    out << "usage: shotscene_score [--details] TRUTH [NAME=]RESULTS...\n"
           "\n"
           "TRUTH is a ground-truth file NAME.json or a folder of them. For each, the\n"
           "boundaries found are read from RESULTS/NAME_analysis.json (the --json export)\n"
           "when it exists, else from RESULTS/NAME_shots.txt. Each RESULTS folder is one\n"
           "run, labelled NAME (default: the folder's name). --details also lists the\n"
           "missed and the extra boundaries.\n";
}

// Any kind other than a cut is written as its span, so a gradual from 120 to 131 reads "gradual
// 120-131".
std::string where(const score::TrueBoundary& b) {
    if (b.kind == score::Kind::Cut) return "cut " + std::to_string(b.frame);
    return "gradual " + std::to_string(b.start) + "-" + std::to_string(b.end);
}

// The ground-truth files: the one named, or every NAME.json in the folder.
std::vector<fs::path> truthFilesOf(const fs::path& truth) {
    std::vector<fs::path> truthFiles;
    if (fs::is_directory(truth)) {
        // Subfolders are not searched, and the extension must be lower-case ".json".
        for (const fs::directory_entry& e : fs::directory_iterator(truth))
            if (e.is_regular_file() && e.path().extension() == ".json") truthFiles.push_back(e.path());
        // Directory iteration has no specified order; sorting keeps the table rows and the notes
        // in the same order on each run.
        std::sort(truthFiles.begin(), truthFiles.end());
    } else if (fs::is_regular_file(truth)) {
        // A file named directly is taken whatever its extension.
        truthFiles.push_back(truth);
    } else {
        throw std::runtime_error(truth.string() + ": no such file or folder");
    }
    if (truthFiles.empty())
        throw std::runtime_error(truth.string() + ": holds no ground-truth file (NAME.json)");
    return truthFiles;
}

// One folder of results to score, under its label (LABEL=DIR, or the
// folder's name).
struct Run {
    std::string label;
    fs::path dir;
};

// Splits at the first '=' only, so "new=out/a=b" gives the label "new" and the folder "out/a=b";
// an unlabelled path that itself contains '=' needs a label in front.
Run runNamed(const std::string& a) {
    const std::size_t eq = a.find('=');
    Run r;
    r.dir = eq == std::string::npos ? a : a.substr(eq + 1);
    r.label = eq == std::string::npos ? fs::path(a).lexically_normal().filename().string() : a.substr(0, eq);
    // The label is empty for a path ending in a slash, such as "runs/new/", which has no file name
    // part, and for "=runs"; the whole argument then serves as the label.
    if (r.label.empty()) r.label = a;
    // Checked before any scoring, so a mistyped folder stops the program instead of showing up as
    // a run without results for each video.
    if (!fs::is_directory(r.dir)) throw std::runtime_error(r.dir.string() + ": no such folder");
    return r;
}

// Every run's score on one video; with `notes`, what each missed and added.
score::VideoRows scoreVideo(const fs::path& file, const std::vector<Run>& runs,
                            std::vector<std::string>* notes) {
    const score::GroundTruth gt = score::readGroundTruth(file.string());
    const std::string name = file.stem().string();
    score::VideoRows v{name, {}};
    for (const Run& r : runs) {
        score::MethodScore m{r.label, {}, true};
        const fs::path base = r.dir / name;
        // readDetections throws when it can read neither file, which would end the whole scoring;
        // a video this run has no results for is marked absent instead. A file that exists but is
        // malformed still throws, up to main.
        if (!fs::exists(shotscene::outputPath(base.string(), shotscene::Output::Json)) &&
            !fs::exists(shotscene::outputPath(base.string(), shotscene::Output::ShotList))) {
            m.present = false;
        } else {
            const std::vector<score::Detection> found = score::readDetections(base.string());
            m.score = score::scoreVideo(gt.boundaries, found, gt.negatives);
            if (notes != nullptr) {
                std::string line = name + " " + r.label + ":";
                // missed holds indices into gt.boundaries and extra indices into found, so the
                // lines are composed here while both lists are at hand.
                for (int t : m.score.missed) line += " missed " + where(gt.boundaries[t]) + ";";
                for (int d : m.score.extra) line += " extra " + std::to_string(found[d].frame) + ";";
                notes->push_back(line);
            }
        }
        // Absent runs are added too, so the methods of each video stand in the order of the runs
        // on the command line.
        v.methods.push_back(m);
    }
    return v;
}

}  // namespace

// Exit status: 0 after scoring or help, 1 when an exception ended the work, 2 when arguments are
// missing.
int main(int argc, char** argv) {
    bool details = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(std::cout);
            return 0;
        }
        // Accepted at any position; other words, even ones starting with a dash, are kept as the
        // truth path or a run.
        if (a == "--details") {
            details = true;
            continue;
        }
        args.push_back(a);
    }
    if (args.size() < 2) {
        usage(std::cerr);
        return 2;
    }
    try {
        // The truth files and all run folders are resolved before the first video is scored, so a
        // wrong path fails early.
        const std::vector<fs::path> truthFiles = truthFilesOf(args[0]);
        std::vector<Run> runs;
        for (std::size_t i = 1; i < args.size(); ++i) runs.push_back(runNamed(args[i]));
        std::vector<score::VideoRows> rows;
        std::vector<std::string> notes;
        for (const fs::path& file : truthFiles)
            rows.push_back(scoreVideo(file, runs, details ? &notes : nullptr));
        // Printing starts only once each video is scored, so an exception while reading leaves
        // standard output empty; the notes gathered on the way follow both tables.
        score::printTable(std::cout, rows);
        std::cout << "\n";
        score::printClassTable(std::cout, rows);
        for (const std::string& n : notes) std::cout << n << "\n";
    } catch (const std::exception& e) {
        std::cerr << "shotscene_score: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
