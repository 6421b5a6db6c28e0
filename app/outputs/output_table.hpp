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

// Who makes an output's files: every row says, so that none can be asked
// for and then written by nobody (the table's test checks each kind).
enum class WrittenBy {
    Stage,   // the four lists, by the stage that finds them
    Writer,  // an export, by the row's writer
    Pass,    // the stills and clips, by a pass of their own over the video
};

struct OutputRow {
    Output output;
    bool (*wanted)(const CliOptions& options, Output output);  // `output`: the row's
    WrittenBy by;
    ExportWriter write;  // the Writer rows'; null for the others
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
