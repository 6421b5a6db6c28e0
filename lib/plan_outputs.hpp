#pragma once
// The library's outputs as the command line asks for them: each by the
// option of the output table's rows it turns on, and the flag that option
// sets (the output table's test checks both against the table).
#include <array>

#include "app/cli/options.hpp"
#include "shotscene/shotscene.hpp"

namespace libshotscene {

struct PlanOutput {
    Output output;
    const char* option;
    bool shotscene::CliOptions::*flag;
};

inline constexpr std::array<PlanOutput, 8> kPlanOutputs = {{
    {Output::Stats, "--stats", &shotscene::CliOptions::stats},
    {Output::Json, "--json", &shotscene::CliOptions::json},
    {Output::Csv, "--csv", &shotscene::CliOptions::csv},
    {Output::Report, "--report", &shotscene::CliOptions::report},
    {Output::Edl, "--edl", &shotscene::CliOptions::edl},
    {Output::Otio, "--otio", &shotscene::CliOptions::otio},
    {Output::Stills, "--save-images", &shotscene::CliOptions::saveImages},
    {Output::Clips, "--split-video", &shotscene::CliOptions::splitVideo},
}};

}  // namespace libshotscene
