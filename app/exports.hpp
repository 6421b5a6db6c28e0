#pragma once
#include <string>

#include "app/analysis.hpp"
#include "app/cli.hpp"
#include "app/thumbnails.hpp"

namespace shotscene {

// Writes the extra files the options ask for, named by `base`:
// _analysis.json (--json), _shots.csv and _scenes.csv (--csv), _report.html
// (--report), and the per-frame statistics (--stats) at `statsPath`.
// Returns "" when all are written, otherwise the message of the first that
// failed (the ones after it are not tried).
std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const Thumbnails& thumbnails,
                         const std::string& statsPath);

}  // namespace shotscene
