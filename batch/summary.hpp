#pragma once
#include <string>
#include <vector>

#include "batch/plan.hpp"
#include "batch/record.hpp"

namespace batch {

// batch.csv and batch.json in `folder`: one row per video, in the batch's
// order (video, status, exit status, frames, shots, scenes, seconds,
// message), each file replaced only once complete. False with `error` set
// when one cannot be written.
bool writeSummary(const std::string& folder, const std::vector<Job>& jobs,
                  const std::vector<Outcome>& outcomes, std::string& error);

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

}  // namespace batch
