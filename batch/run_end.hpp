#pragma once
#include <optional>
#include <string>

namespace batch {

// How a video's process ended, as the supervisor that ran it writes it into
// the video's lock file before letting the lock go: read back by the next
// batch when the one that ran the video ended without writing its record.
struct RunEnd {
    // Its supervisor stopped it: asked to by its batch, or because its batch
    // had ended.
    bool stopped = false;
    int waitStatus = 0;
};

std::string runEndText(const RunEnd& end);
std::optional<RunEnd> runEndFrom(const std::string& text);

// Whether a run that ended so, with no record of its end, counts towards the
// quarantine: all but a process stopped with SIGTERM or SIGKILL by its
// supervisor do. One that ended by itself or crashed as its batch ended may
// have taken the batch down with it.
bool countsAsTry(const RunEnd& end);

// What happened, for a message: "its process was ended by signal 11
// (Segmentation fault)".
std::string describeRunEnd(const RunEnd& end);

}  // namespace batch
