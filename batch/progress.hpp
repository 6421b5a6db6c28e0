#pragma once
#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/record.hpp"

namespace batch {

// The batch's progress on standard error. On a terminal one line, redrawn in
// place and cut to the terminal's width: videos done of all, how many
// succeeded, failed and were skipped, the running videos by name, videos per
// minute and the time left (from the bytes of video analysed a second, so
// that long and short videos count as what they are). Elsewhere (a log file,
// a Slurm task's output) one line per video as it ends.
class Progress {
public:
    Progress(std::ostream& err, bool terminal, bool quiet, std::size_t total);

    // The bytes of every video of the batch, for the time left.
    void setTotalBytes(long long bytes) { bytesLeft_ = bytes; }
    void started(const std::string& video);
    // A video settled; `ran` when it had been started (not skipped, not
    // refused before its run); `bytes` its size.
    void ended(const std::string& video, const Outcome& outcome, bool ran, long long bytes = 0);
    // Redraws the terminal line (the rate and the time left move on).
    void tick();
    // Ends the terminal line and prints how many videos ended each way
    // (every status that occurs, "not run" included).
    void close(const std::string& where, const std::vector<Outcome>& outcomes);

    std::size_t failures() const { return failed_; }
    // Takes the terminal line away, for a message of the batch's own.
    void clearLine();

private:
    std::string line() const;

    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    std::size_t total_;
    std::size_t done_ = 0, ok_ = 0, failed_ = 0, skipped_ = 0, running_ = 0, ran_ = 0;
    std::vector<std::string> runningNames_;
    long long bytesLeft_ = 0, bytesRan_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
};

}  // namespace batch
