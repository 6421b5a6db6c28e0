#include "batch/job_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace batch {

int usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

Split chooseSplit(int cores, int videos, int jobs, int threads) {
    cores = std::max(1, cores);
    videos = std::max(1, videos);
    Split split;
    if (jobs > 0 && threads > 0) {
        split = {jobs, threads};
    } else if (jobs > 0) {
        split = {jobs, std::max(1, cores / jobs)};
    } else if (threads > 0) {
        split = {std::max(1, cores / threads), threads};
    } else {
        split.threads = std::min(kDefaultThreadsPerVideo, cores);
        split.jobs = std::max(1, cores / split.threads);
        if (split.jobs > videos) {
            split.jobs = videos;
            // Fewer videos than that: each takes its share of the cores as one
            // shotscene alone takes the machine, half for its workers and half
            // for its video decoder.
            split.threads = std::max(split.threads, cores / videos / 2);
        }
        return split;
    }
    split.jobs = std::min(split.jobs, videos);
    return split;
}

}  // namespace batch
