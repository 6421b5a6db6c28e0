// The output table end to end: every output has one row that says who
// writes it, and the option of its name turns the row on. An output added
// to the names with no row, with a row but no writer, with an option that
// sets nothing the row reads, or that the library cannot ask for, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/options.hpp"
#include "app/outputs/output_table.hpp"
#include "common/output_names.hpp"
#include "lib/plan_outputs.hpp"

namespace {

using shotscene::Output;
using shotscene::WrittenBy;

shotscene::CliOptions parsed(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"shotscene"};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back("clip.mp4");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    shotscene::CliOptions options;
    int status = 0;
    std::ostringstream out, err;
    EXPECT_EQ(
        shotscene::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, status, out, err),
        shotscene::CliAction::Run)
        << err.str();
    return options;
}

TEST(OutputTable, EveryOutputHasOneRowAndItsWriter) {
    const std::vector<shotscene::OutputRow>& rows = shotscene::outputRows();
    ASSERT_EQ(rows.size(), shotscene::kOutputNames.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const shotscene::OutputRow& row = rows[i];
        const shotscene::OutputName& name = shotscene::kOutputNames[i];
        SCOPED_TRACE(name.what);
        EXPECT_EQ(row.output, name.output);  // in the order of the names
        const bool list = std::find(shotscene::kListOutputs.begin(), shotscene::kListOutputs.end(),
                                    row.output) != shotscene::kListOutputs.end();
        // The stages write the four lists and nothing else; the passes over
        // the video the numbered files; every other output has a writer.
        EXPECT_EQ(row.by == WrittenBy::Stage, list);
        EXPECT_EQ(row.by == WrittenBy::Pass, name.form == shotscene::NameForm::Numbered);
        EXPECT_EQ(row.write != nullptr, row.by == WrittenBy::Writer);
        ASSERT_NE(row.wanted, nullptr);
    }
}

// The scene evidence is only had from the sequential grouping: --stats
// writes it only then.
bool sequentialOnly(Output output) { return output == Output::SceneStats; }

TEST(OutputTable, EachOptionTurnsOnItsRowsAlone) {
    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "voting");
        const std::vector<std::string> grouping =
            sequential ? std::vector<std::string>{"--scene-method", "sequential"}
                       : std::vector<std::string>{};
        const shotscene::CliOptions none = parsed(grouping);
        for (const shotscene::OutputRow& row : shotscene::outputRows()) {
            const shotscene::OutputName& name = shotscene::outputName(row.output);
            SCOPED_TRACE(name.what);
            const std::string option = name.option;
            EXPECT_EQ(row.wanted(none, row.output), option.empty());  // the lists are always written
            if (option.empty()) continue;
            std::vector<std::string> words = grouping;
            words.push_back(option);
            const shotscene::CliOptions asked = parsed(words);
            for (const shotscene::OutputRow& other : shotscene::outputRows()) {
                const std::string otherOption = shotscene::outputName(other.output).option;
                EXPECT_EQ(other.wanted(asked, other.output),
                          otherOption.empty() ||
                              (otherOption == option && (sequential || !sequentialOnly(other.output))))
                    << shotscene::outputName(other.output).what;
            }
        }
    }
}

// The library's plan asks for every output the options do, through the
// flag the option's handler sets.
TEST(OutputTable, TheLibrarysPlanReachesEveryOption) {
    std::vector<std::string> options, reached;
    for (const shotscene::OutputName& name : shotscene::kOutputNames)
        if (*name.option != '\0' && std::find(options.begin(), options.end(), name.option) == options.end())
            options.push_back(name.option);
    for (const libshotscene::PlanOutput& p : libshotscene::kPlanOutputs) {
        SCOPED_TRACE(p.option);
        reached.push_back(p.option);
        shotscene::CliOptions flagged;
        libshotscene::ask(flagged, p);
        const shotscene::CliOptions asked = parsed({p.option});
        if (p.flag != nullptr) {
            EXPECT_TRUE(asked.*p.flag);
        }
        for (const shotscene::OutputRow& row : shotscene::outputRows())
            EXPECT_EQ(row.wanted(flagged, row.output), row.wanted(asked, row.output))
                << shotscene::outputName(row.output).what;
    }
    EXPECT_EQ(reached, options);
}

}  // namespace
