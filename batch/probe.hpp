#pragma once
#include <string>

namespace batch {

// What the batch learns of a video before and after its run, read in a
// process of its own with a time limit, so that a FIFO, a stalled network
// file or a hostile file never holds up or bloats the batch: the duration
// in seconds and frame rate through shotscene's own reader (each -1 when it
// does not say, or refuses the file), and a fingerprint of the file's bytes.
struct VideoFacts {
    double seconds = -1;
    double fps = -1;
    std::string fingerprint;  // "" when the file could not be read in time
};

// The fingerprint alone when `withReader` is false.
VideoFacts probeVideo(const std::string& path, bool withReader = true);

// A cheap fingerprint of a file's own bytes: its size and a hash of its
// first and last blocks; "" when it cannot be read. Blocks: read it only in
// probeVideo's process.
std::string fingerprintOf(const std::string& path);

}  // namespace batch
