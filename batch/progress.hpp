#pragma once
#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/record.hpp"

namespace batch {

// The batch's progress on standard error. On a terminal one line, redrawn in
// place: videos done of all, how many succeeded, failed and were skipped,
// how many run, videos per minute and the time left. Elsewhere (a log file,
// a Slurm task's output) one line per video as it ends.
class Progress {
public:
    Progress(std::ostream& err, bool terminal, bool quiet, std::size_t total);

    void started();
    // A video settled; `ran` when it had been started (not skipped, not
    // refused before its run).
    void ended(const std::string& video, const Outcome& outcome, bool ran);
    // Redraws the terminal line (the rate and the time left move on).
    void tick();
    // Ends the terminal line and prints how many videos ended each way
    // (every status that occurs, "not run" included).
    void close(const std::string& where, const std::vector<Outcome>& outcomes);

    std::size_t failures() const { return failed_; }

private:
    std::string line() const;
    void clearLine();

    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    std::size_t total_;
    std::size_t done_ = 0, ok_ = 0, failed_ = 0, skipped_ = 0, running_ = 0, ran_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
};

}  // namespace batch
