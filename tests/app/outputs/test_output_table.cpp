// The outputs end to end: every row says who writes it, a row written by a
// writer has one (bound in its writer file), and the option of its name
// turns the row on. An output whose writer file binds no writer, or with an
// option that sets nothing the row reads, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/options.hpp"
#include "app/outputs/output_table.hpp"
#include "common/output_names.hpp"
#include "common/tool_options.hpp"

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
        EXPECT_EQ(row.write != nullptr, row.by == WrittenBy::Writer)
            << "the " << name.what << " (" << name.option
            << ") is written by a writer, and no header of app/outputs/ binds kWriterOf<Output::...> to one";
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
            EXPECT_EQ(shotscene::outputWanted(none, row.output),
                      option.empty());  // the lists are always written
            if (option.empty()) continue;
            std::vector<std::string> words = grouping;
            words.push_back(option);
            const shotscene::CliOptions asked = parsed(words);
            for (const shotscene::OutputRow& other : shotscene::outputRows()) {
                const std::string otherOption = shotscene::outputName(other.output).option;
                EXPECT_EQ(shotscene::outputWanted(asked, other.output),
                          otherOption.empty() ||
                              (otherOption == option && (sequential || !sequentialOnly(other.output))))
                    << shotscene::outputName(other.output).what;
            }
        }
    }
}

// Each option of an output is one option of the tool, with its help; its
// first row gives the name the library and Python take it by
// (Library.NamesEveryOutput).
TEST(OutputTable, EveryOptionIsNamedOnceWithItsHelp) {
    std::vector<std::string> options;
    for (const shotscene::OutputName& name : shotscene::kOutputNames) {
        SCOPED_TRACE(name.what);
        const std::string option = name.option;
        const bool first =
            !option.empty() && std::find(options.begin(), options.end(), option) == options.end();
        if (first) options.push_back(option);
        EXPECT_EQ(*name.help != '\0', first);
        EXPECT_EQ(*name.keyword != '\0', first);
        if (!first) continue;
        const auto shown =
            std::count_if(shotscene::kToolOptions.begin(), shotscene::kToolOptions.end(),
                          [&option](const shotscene::ToolOption& o) { return o.name == option; });
        EXPECT_EQ(shown, 1);
    }
}

}  // namespace
