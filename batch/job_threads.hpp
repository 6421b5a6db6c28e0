#pragma once

namespace batch {

// How the cores are shared: videos at once and shotscene --threads for each.
struct Split {
    int jobs = 1;
    int threads = 1;
};

// shotscene --threads per video when neither is given: the best whole-batch
// throughput measured on a 15-core machine (see the README's archives section).
constexpr int kDefaultThreadsPerVideo = 1;

// The cores this process may run on (its CPU set, not all of the machine's).
int usableCores();

// Fills in what is not given (0) of `jobs` and `threads` for `cores` cores
// and `videos` videos: the videos at once never exceed the videos, and
// fewer videos than that share the cores among them.
Split chooseSplit(int cores, int videos, int jobs, int threads);

}  // namespace batch
