#pragma once
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "app/cli/options.hpp"
#include "app/outputs/report/report.hpp"

namespace shotscene {

// Writes the extra files the options ask for, named by `base`:
// _analysis.json (--json), _shots.csv and _scenes.csv (--csv), _report.html
// (--report), .edl (--edl), .otio (--otio), and the per-frame statistics
// (--stats) at `statsPath`. Returns "" when all are written, otherwise the
// message of the first that failed (the ones after it are not tried). A
// timeline that cannot be made (no frame rate) is left out with a warning
// added to `warnings`.
std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const ReportMedia& media,
                         const std::string& statsPath,
                         std::vector<std::string>* warnings = nullptr);

}  // namespace shotscene
