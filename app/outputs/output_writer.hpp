#pragma once
// What every export file writer looks like: it writes one file at `path`
// from the analysis and returns "" once the file is in place, otherwise a
// message naming the file and the cause.
#include <string>

#include "app/outputs/analysis.hpp"
#include "common/output_names.hpp"

namespace shotscene {

using ExportWriter = std::string (*)(const std::string& path, const StageResults& analysis);

// The writer of an output written by a writer (WrittenBy::Writer): the
// header of its writer file in app/outputs/ binds it,
//     template <>
//     inline constexpr ExportWriter kWriterOf<Output::Json> = writeAnalysisJson;
// and the output table, which sees every header of app/outputs/, finds it
// there. A row with none fails OutputTable.EveryOutputHasOneRowAndItsWriter.
template <Output>
inline constexpr ExportWriter kWriterOf = nullptr;

}  // namespace shotscene
