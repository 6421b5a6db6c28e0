#pragma once
// The front end's half of the output table (common/output_names.hpp holds
// the names): for every output, whether the command line asks for it and
// the writer that makes it. The four lists are written by their stages and
// the stills and clips by their own passes over the video, so those rows
// have no writer here.
#include <string>
#include <vector>

#include "app/cli/options.hpp"
#include "app/outputs/output_writer.hpp"
#include "common/output_names.hpp"

namespace shotscene {

struct OutputRow {
    Output output;
    bool (*wanted)(const CliOptions& options);
    ExportWriter write;  // null: written by a stage or a pass of its own
};

// One row per Output, in the order of kOutputNames.
const std::vector<OutputRow>& outputRows();

bool outputWanted(const CliOptions& options, Output output);

// A file the run will write, by its final name.
struct PlannedFile {
    Output output;
    std::string path;
    bool named = false;  // the user gave the name (--stats=FILE)
};

// Every file the options make a run write under `finalBase`: the lists, the
// exports, the statistics where --stats puts them, and, for the stills and
// clips, the first of their names (numbers at their narrowest), in the
// folder the option gives (made at the end of the run when it is missing).
std::vector<PlannedFile> plannedFiles(const CliOptions& options, const std::string& finalBase);

}  // namespace shotscene
