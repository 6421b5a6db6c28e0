#pragma once
#include <string>

namespace shotscene {

// An option that takes a value: "--name VALUE", "--name=VALUE" or, when it
// has one, "-x VALUE" (shortName, or null). Returns false when `arg` is not
// this option; sets `missing` when the value is absent. Moves `i` past the
// value it takes from argv.
bool takeValue(const std::string& arg, const std::string& name, const char* shortName, int argc,
               char** argv, int& i, std::string& value, bool& missing);

}  // namespace shotscene
