#pragma once
// The front end's view of the outputs (common/output_names.hpp holds their
// rows): whether the command line asks for one, and the writer that makes
// it, bound in its writer file's header (app/outputs/output_writer.hpp). The
// four lists are written by their stages and the stills and clips by their
// own passes over the video, so those rows have no writer.
#include <string>
#include <vector>

#include "app/cli/options.hpp"
#include "app/outputs/output_writer.hpp"
#include "common/output_names.hpp"

namespace shotscene {

struct OutputRow {
    Output output;
    WrittenBy by;
    ExportWriter write;  // the Writer rows' (null when none binds one); null for the others
};

// One row per Output, in the order of kOutputNames.
const std::vector<OutputRow>& outputRows();

// Whether the options ask for `output`: the lists always; an output whose
// option takes no value when that option is given (CliOptions::outputOptions).
bool outputWanted(const CliOptions& options, Output output);

// Whether an output the options ask for needs the shot stage's per-frame
// decisions (--stats, --report).
bool decisionsWanted(const CliOptions& options);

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
