#pragma once
// What every export file writer looks like: it writes one file at `path`
// from the analysis and returns "" once the file is in place, otherwise a
// message naming the file and the cause.
#include <string>

#include "app/outputs/analysis.hpp"

namespace shotscene {

using ExportWriter = std::string (*)(const std::string& path, const StageResults& analysis);

}  // namespace shotscene
