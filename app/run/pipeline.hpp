#pragma once
#include <iosfwd>

#include "app/cli/options.hpp"

namespace shotscene {

// One whole run: shots, keyframes, scenes. Progress lines go to `out`,
// problems to `err`. Returns the process exit status: 0 when every output
// was written, 1 when a stage failed.
int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err);

}  // namespace shotscene
