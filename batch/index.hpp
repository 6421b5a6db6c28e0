#pragma once
// An index of a batch for querying across shards: one SQLite database built
// from the videos' records, replaced whole (written beside, then renamed),
// so rebuilding it is always safe and a reader never sees half of one.
#include <string>
#include <vector>

#include "batch/plan.hpp"
#include "batch/record.hpp"

namespace batch {

// Tables: videos (one row per video in the batch's order: position, video,
// output_base, status, exit_status, frames, shots, scenes, seconds, message,
// and from its record tool, options, size, mtime_ns) and outputs (position,
// path, size, mtime_ns: the files its record holds). Names and messages are
// UTF-8 TEXT, with their raw bytes in a *_bytes BLOB beside them where those
// differ. False with `error` set when it cannot be written.
bool writeIndex(const std::string& path, const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes,
                std::string& error);

}  // namespace batch
