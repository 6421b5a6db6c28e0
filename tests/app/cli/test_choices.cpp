// The methods and the devices each come from one table: the option parses
// every name of its table, its help label and its messages list them, and so
// does the Python module's stub. A name added to a table and missing in any
// of these fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/choices.hpp"
#include "common/tool_options.hpp"
#include "device/compute_device.hpp"
#include "shots/shot_method.hpp"
#include "support/fixtures.hpp"

namespace {

// Holds four places that spell out the method and device names against the tables in shots and
// device: the option table's labels, the --help output, the error messages and the Python stub.
// tables() gives one row per option with its names, and the big test walks these rows, running the
// real binary and reading the stub as text. The expected wording is built with the same list
// helpers from common/choices, so the last test pins those helpers on literal strings.
const std::string kTool = SHOTSCENE_BINARY;

// The order in names counts: the label, the help and the stub are compared in table order. The
// flag changes the order for the error messages alone.
struct ChoiceTable {
    const char* option;
    const char* what;      // as the messages say it
    const char* stubType;  // the Literal of python/shotscene.pyi.in
    std::vector<std::string> names;
    bool messagesAlphabetical;
};

// Names are fetched from the tables at run time, so a new method or device is checked without an
// edit here; a new option needs its own row.
std::vector<ChoiceTable> tables() {
    return {
        {"--method", "method", "Method", shots::methodNames(), false},
        {"--device", "device", "Device", device::deviceKindNames(), true},
    };
}

std::string toolOptionLabel(const std::string& name) {
    for (const shotscene::ToolOption& option : shotscene::kToolOptions)
        if (option.name == name) return std::string(option.label);
    // An option absent from the table gives an empty label, so the caller's comparison with its
    // list of names fails.
    return "";
}

// The names of `type = Literal["a", "b"]` in the Python stub.
std::vector<std::string> stubLiteral(const std::string& type) {
    // If the stub cannot be opened the text stays empty, the opening is not found and the result
    // is an empty list, which the caller sees as a mismatch.
    std::ifstream in(std::string(SHOTSCENE_SOURCE_DIR) + "/python/shotscene.pyi.in");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const std::string opening = type + " = Literal[";
    const std::size_t at = source.find(opening);
    if (at == std::string::npos) return {};
    const std::size_t from = at + opening.size();
    const std::size_t to = source.find(']', from);
    if (to == std::string::npos) return {};
    // The quoted names between the brackets.
    std::vector<std::string> names;
    // For `"a", "b"]` counted from 0, the quotes at 0 and 2 give a, those at 5 and 7 give b, and
    // the bracket is at 8. With no quote left, find returns npos, the largest value, which also
    // ends the loop.
    for (std::size_t open = source.find('"', from); open < to; open = source.find('"', open)) {
        const std::size_t close = source.find('"', open + 1);
        if (close == std::string::npos || close > to) break;
        names.push_back(source.substr(open + 1, close - open - 1));
        // Steps past the closing quote; otherwise it would be taken for the next opening one and
        // the comma between names read as a name.
        open = close + 1;
    }
    return names;
}

TEST(Choices, TablesNameEachValueOnceAndBothWays) {
    std::set<std::string> methods;
    for (const shots::MethodName& row : shots::kMethods) {
        EXPECT_TRUE(methods.insert(row.name).second) << row.name;
        EXPECT_STREQ(shots::methodName(row.method), row.name);
        EXPECT_EQ(shots::methodNamed(row.name), row.method);
    }
    // The capital S matters: names are matched by case, and an unknown one gives no value.
    EXPECT_EQ(shots::methodNamed("Similarity"), std::nullopt);
    std::set<std::string> devices;
    for (const device::DeviceKindName& row : device::kDeviceKinds) {
        EXPECT_TRUE(devices.insert(row.name).second) << row.name;
        EXPECT_STREQ(device::deviceKindName(row.kind), row.name);
        device::DeviceKind parsed = device::DeviceKind::Auto;
        EXPECT_TRUE(device::parseDeviceKind(row.name, parsed));
        EXPECT_EQ(parsed, row.kind);
    }
    // The defaults come first: the help and the stub show them so.
    EXPECT_EQ(shots::kMethods[0].method, shots::Method::Similarity);
    EXPECT_EQ(device::kDeviceKinds[0].kind, device::DeviceKind::Cpu);
}

TEST(Choices, HelpMessagesAndPythonListEveryName) {
    const fixtures::ProcessResult help = fixtures::runProcess(kTool, {kTool, "--help"});
    for (const ChoiceTable& t : tables()) {
        SCOPED_TRACE(t.option);
        EXPECT_EQ(toolOptionLabel(t.option), shotscene::barredChoices(t.names));
        EXPECT_NE(help.out.find(std::string(t.option) + " " + shotscene::barredChoices(t.names)),
                  std::string::npos);
        EXPECT_EQ(stubLiteral(t.stubType), t.names);

        const std::string choices =
            shotscene::spokenChoices(t.messagesAlphabetical ? shotscene::alphabetical(t.names) : t.names);
        // The option stands last, so no word is left to be its value.
        const fixtures::ProcessResult missing = fixtures::runProcess(kTool, {kTool, "clip.mp4", t.option});
        EXPECT_NE(missing.err.find(std::string(t.option) + " needs a value: " + choices), std::string::npos)
            << missing.err;
        const fixtures::ProcessResult unknown =
            fixtures::runProcess(kTool, {kTool, t.option, "nothing", "clip.mp4"});
        EXPECT_NE(unknown.err.find("unknown " + std::string(t.what) + " 'nothing' (use " + choices + ")"),
                  std::string::npos)
            << unknown.err;
        // The messages above were compared with text from the same helpers, so this makes sure
        // that the helpers themselves dropped no name.
        for (const std::string& name : t.names) EXPECT_NE(choices.find(name), std::string::npos) << name;
    }
}

TEST(Choices, SpokenAndBarredLists) {
    EXPECT_EQ(shotscene::spokenChoices({}), "");
    EXPECT_EQ(shotscene::spokenChoices({"a"}), "a");
    EXPECT_EQ(shotscene::spokenChoices({"b", "a"}), "b or a");
    EXPECT_EQ(shotscene::spokenChoices({"c", "a", "b"}), "c, a or b");
    EXPECT_EQ(shotscene::spokenChoices(shotscene::alphabetical({"cpu", "auto", "opencl", "cuda"})),
              "auto, cpu, cuda or opencl");
    EXPECT_EQ(shotscene::barredChoices({"cpu", "auto"}), "cpu|auto");
}

}  // namespace
