#pragma once
#include <string>

namespace batch {

// A lock on one video's output base, held while the video runs, so that
// batches on the same folder (a resubmission, overlapping Slurm tasks) never
// analyse one video twice at once nor take each other's live records for
// runs that ended. Its file exists only while it is held. The video's own
// process is handed the lock too and keeps it while it runs: a batch killed
// under it lets no other batch start the video before that process ends.
class BaseLock {
public:
    BaseLock() = default;
    // Takes the lock at `path`; held() is false when another process holds
    // it, or it cannot be made (`error` then says why).
    explicit BaseLock(const std::string& path);
    ~BaseLock();
    BaseLock(BaseLock&& other) noexcept;
    BaseLock& operator=(BaseLock&& other) noexcept;
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // The locked descriptor, to hand to the video's process (-1: not held).
    int fd() const { return fd_; }
    bool busy() const { return busy_; }
    // What the file holds, which it then no longer does: how the last run
    // under the lock ended, when its supervisor wrote that (see
    // batch/run_end.hpp); "" otherwise.
    std::string takeNote();
    const std::string& error() const { return error_; }

private:
    void release();
    std::string path_;
    int fd_ = -1;
    bool busy_ = false;
    std::string error_;
};

// What the lock file at `path` holds, read without taking the lock (a
// summary only reads): how the last run under it ended, when the
// supervisor of a run whose batch ended wrote that; "" otherwise.
std::string noteAt(const std::string& path);

}  // namespace batch
