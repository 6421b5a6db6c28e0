#pragma once
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "app/cli/options.hpp"
#include "app/outputs/report/report.hpp"

namespace shotscene {

// Writes the extra files the options ask for, each by its row of the output
// table (app/outputs/output_table.hpp), named by `base`, and the per-frame
// statistics (--stats) at `statsPath` when that is given. Returns "" when all are written, otherwise the
// message of the first that failed (the ones after it are not tried). A
// timeline that cannot be made (no frame rate) is left out with a warning
// added to `warnings`.
std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const ReportMedia& media,
                         const std::string& statsPath,
                         std::vector<std::string>* warnings = nullptr);

}  // namespace shotscene
