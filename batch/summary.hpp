#pragma once
#include <string>
#include <vector>

#include "batch/plan.hpp"
#include "batch/record.hpp"
#include "common/csv_field.hpp"

namespace batch {

// batch.csv and batch.json in `folder`: one row per video, in the batch's
// order (video, status, exit status, frames, shots, scenes, seconds,
// message, then the video's duration, frame rate and size and the files its
// run wrote), each file replaced only once complete. False with `error` set
// when one cannot be written.
bool writeSummary(const std::string& folder, const std::vector<Job>& jobs,
                  const std::vector<Outcome>& outcomes, std::string& error);

// The summary's fields are quoted as every CSV is (common/csv_field.hpp).
using shotscene::csvField;

// The summary rows of videos from their records: a record of this video
// with these options and this program gives its outcome (a complete run
// whose outputs changed since is "incomplete", a run that never ended
// "task ended", or "interrupted" when its supervisor stopped it as its batch
// ended); without one the video was not run.
Outcome outcomeFromRecord(const Job& job, const std::vector<std::string>& toolOptions, const std::string& tool);

}  // namespace batch
