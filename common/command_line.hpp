#pragma once
#include <string>
#include <vector>

namespace shotscene {

// An option that takes a value: "--name VALUE", "--name=VALUE" or, when it
// has one, "-x VALUE" (shortName, or null). Returns false when `arg` is not
// this option; sets `missing` when the value is absent. Moves `i` past the
// value it takes from argv.
bool takeValue(const std::string& arg, const std::string& name, const char* shortName, int argc,
               char** argv, int& i, std::string& value, bool& missing);

// The name in `names` that `word` was most likely meant to be (a typing
// slip of a letter or two, or the start of only one name), or "" when none
// is close. A "=value" part of `word` is left out of the comparison.
std::string closestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace shotscene
