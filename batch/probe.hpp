#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/child_process.hpp"

namespace batch {

// What the batch learns of a video before and after its run: the duration
// in seconds and frame rate through shotscene's own reader (each -1 when it
// does not say, or refuses the file), and a fingerprint of the file's bytes
// (see fingerprintOf; "" when it could not be read in time).
struct VideoFacts {
    double seconds = -1;
    double fps = -1;
    std::string fingerprint;
};

// Reads videos in a helper process of its own, each with a time limit, so
// that a FIFO, a stalled network file or a hostile file never holds up or
// bloats the batch. The helper is started at the first question and started
// again after one that it did not answer in time.
class Prober {
public:
    Prober() = default;
    ~Prober();
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // The fingerprint alone when `withReader` is false.
    VideoFacts probe(const std::string& path, bool withReader = true);

private:
    bool start();
    // Sends a question; false (the helper ended) when it cannot.
    bool ask(const std::string& path, bool withReader);
    void end();
    shotscene::ChildProcess helper_;
    int helperFd_ = -1;  // a socket: questions to the helper, its answers back
};

// The argument that makes shotscene-batch the Prober's helper, and the
// helper itself: it answers the questions on standard input on standard
// output until the input ends.
inline constexpr std::string_view kProbeHelperArgument = "--probe-helper";
int serveProbes();

// A cheap fingerprint of a file's own bytes: its size and a hash of its
// first and last blocks; "" when it cannot be read. Blocks on a stalled
// file: called in the Prober's helper.
std::string fingerprintOf(const std::string& path);

}  // namespace batch
