// The option a mistyped one was meant to be, for the "did you mean" hint.
#include <gtest/gtest.h>

#include "common/command_line.hpp"

namespace {

TEST(ClosestName, TypingSlipsAndShortenedNames) {
    const std::vector<std::string> names = {"--output-dir", "--json", "--csv", "--copy",
                                            "--split-video", "--split-by", "--stats", "--threads"};
    const std::pair<const char*, const char*> cases[] = {
        {"--ouput-dir", "--output-dir"},    // a letter left out
        {"--outptu-dir", "--output-dir"},   // two swapped
        {"--output-dir=x", "--output-dir"}, // the value is not compared
        {"--ouptut-dir=x", "--output-dir"},
        {"--jsn", "--json"},
        {"-json", "--json"},                // one dash
        {"--thread", "--threads"},
        {"--out", "--output-dir"},          // the start of one name only
        {"--split", ""},                    // the start of two
        {"--foo", ""},                      // nothing near
        {"--", ""},
        {"--verbose", ""},
    };
    for (const auto& [typed, meant] : cases) EXPECT_EQ(shotscene::closestName(typed, names), meant) << typed;
}

}  // namespace
