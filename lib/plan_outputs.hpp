#pragma once
// The library's outputs as the command line asks for them: each by the
// option of the output table's rows it turns on, the name Python's write()
// takes it by, and, for an option with a value of its own, the flag it sets
// (the others go into CliOptions::outputOptions). The output table's test
// checks every row against the table.
#include <array>

#include "app/cli/options.hpp"
#include "shotscene/shotscene.hpp"

namespace libshotscene {

struct PlanOutput {
    Output output;
    const char* option;
    const char* keyword;
    bool shotscene::CliOptions::*flag;  // null: the option takes no value
};

inline constexpr std::array<PlanOutput, 8> kPlanOutputs = {{
    {Output::Stats, "--stats", "stats", &shotscene::CliOptions::stats},
    {Output::Json, "--json", "json", nullptr},
    {Output::Csv, "--csv", "csv", nullptr},
    {Output::Report, "--report", "report", nullptr},
    {Output::Edl, "--edl", "edl", nullptr},
    {Output::Otio, "--otio", "otio", nullptr},
    {Output::Stills, "--save-images", "stills", &shotscene::CliOptions::saveImages},
    {Output::Clips, "--split-video", "clips", &shotscene::CliOptions::splitVideo},
}};

// Asks `options` for the row's output, as its option on the command line does.
inline void ask(shotscene::CliOptions& options, const PlanOutput& row) {
    if (row.flag != nullptr)
        options.*row.flag = true;
    else
        options.outputOptions.emplace(row.option);
}

}  // namespace libshotscene
