#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/cli/options.hpp"
#include "app/outputs/analysis.hpp"
#include "app/outputs/report/report.hpp"
#include "app/run/progress.hpp"

namespace shotscene {

class ChildProcesses;
class StagedOutputs;

// Writes the extra files the options ask for, each by its row of the output
// table (app/outputs/output_table.hpp), named by `base`, and the per-frame
// statistics (--stats) at `statsPath` when that is given. Returns "" when all are written, otherwise the
// message of the first that failed (the ones after it are not tried). A
// timeline that cannot be made (no frame rate) is left out with a warning
// added to `warnings`.
std::string writeExports(const CliOptions& options, const std::string& base, const StageResults& results,
                         const ReportMedia& media, const std::string& statsPath,
                         std::vector<std::string>* warnings = nullptr);

// Where one run writes the outputs beside the four lists, and with what.
struct OutputsJob {
    const CliOptions& options;
    const StageResults& results;
    // The private folder the run writes into (null: none, the files are
    // written in place); stills and clips of a folder of their own get a
    // staged folder of their own.
    StagedOutputs* staged;
    std::string base;       // where the lists are: the private folder's base
    std::string finalBase;  // where the files go once committed
    Progress& progress;
    ChildProcesses& children;         // the ffmpegs cutting clips
    int threads = 1;                  // clips cut at once, within this
    std::ostream* timings = nullptr;  // the stills' frames fetched, with --timings
};

// What the step wrote, and what it left out and why.
struct OutputsWritten {
    std::size_t stills = 0;
    std::size_t clips = 0;
    std::vector<std::string> warnings;  // with the private folder's names
};

// The stills (whose forward pass makes the report's thumbnails too; without
// stills the thumbnails have a pass of their own), the exports, then the
// clips, into the private folder. "" when all are written, otherwise the
// message of the first that failed; the warnings so far are kept either way.
std::string writeOutputs(const OutputsJob& job, OutputsWritten& written);

}  // namespace shotscene
