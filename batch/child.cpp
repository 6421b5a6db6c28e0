/*
 * Runs one video's program under a supervisor process and collects the end of its standard error.
 * After start(), the caller is meant to call readErr() and reap() repeatedly, stop() to end the
 * run early, and finish() once the process has ended. Two pipes tie the sides together: one
 * carries standard error here, and the other carries no data but tells the supervisor, by closing,
 * that the batch is gone.
 */
#include "batch/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace batch {
namespace {

// Standard error kept of one run: enough for every warning and the failure
// line; a run that floods it keeps its last part.
constexpr std::size_t kErrLimit = 64 * 1024;

}  // namespace

Child::~Child() {
    if (errFd_ >= 0) close(errFd_);
    if (lifeline_ >= 0) close(lifeline_);
}

bool Child::start(const std::string& supervisor, int lockFd, const std::vector<std::string>& argv,
                  std::string& error) {
    if (supervisor.empty()) {
        error =
            "cannot find shotscene-batch-supervisor, which runs each video, beside this program or "
            "where it installs it (install shotscene-batch whole)";
        return false;
    }
    int err[2], life[2];
    // Close-on-exec keeps these ends out of other children: a stray copy of a write end would hold
    // back the end of file its reader waits for.
    if (pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(life, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(err[0]);
        close(err[1]);
        return false;
    }
    // In a group of its own, so that a stop reaches whatever the run
    // started; not ended with the batch (the supervisor sees the batch end).
    shotscene::SpawnSettings settings;
    settings.inFd = life[0];
    settings.errFd = err[1];
    settings.ownGroup = true;
    settings.deathSignal = 0;
    settings.keptFd = lockFd;
    // The supervisor gets the lock's descriptor number first, then the program and its arguments:
    // {supervisor, "7", program, ...} for descriptor 7.
    std::vector<std::string> command = {supervisor, std::to_string(lockFd)};
    command.insert(command.end(), argv.begin(), argv.end());
    startedAt_ = Clock::now();
    const std::string problem = process_.start(command, settings);
    // The child has its own copies. Keeping err[1] open here would mean readErr() never saw the
    // end of the output.
    close(err[1]);
    close(life[0]);
    if (!problem.empty()) {
        error = "cannot run \"" + supervisor + "\": " + problem;
        close(err[0]);
        close(life[1]);
        return false;
    }
    errFd_ = err[0];
    lifeline_ = life[1];
    // Lets readErr() take what is there and return instead of waiting for more.
    fcntl(errFd_, F_SETFL, fcntl(errFd_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Child::readErr() {
    if (errFd_ < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(errFd_, buffer, sizeof buffer);
        if (n > 0) {
            err_.append(buffer, static_cast<std::size_t>(n));
            // Drops the oldest bytes, so the last 64 KiB stay.
            if (err_.size() > kErrLimit) err_.erase(0, err_.size() - kErrLimit);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // End of file or a real error; with errFd_ at -1, later calls return false at once.
        close(errFd_);
        errFd_ = -1;
        return false;
    }
}

bool Child::reap() { return process_.poll(); }

void Child::stop(Clock::duration grace) {
    if (process_.ended() || !process_.started()) return;
    const Clock::time_point now = Clock::now();
    if (!stopSent_) {
        stopSent_ = true;
        stopAt_ = now;
        process_.signal(SIGTERM);
    } else if (!killSent_ && now - stopAt_ >= grace) {
        killSent_ = true;
        process_.signal(SIGKILL);
    }
}

void Child::finish() {
    // Takes the last output first, then closes without waiting for end of file, which a leftover
    // process could hold back.
    readErr();
    if (errFd_ >= 0) {
        close(errFd_);
        errFd_ = -1;
    }
    if (lifeline_ >= 0) {
        close(lifeline_);
        lifeline_ = -1;
    }
    process_.signal(SIGKILL, /*evenEnded=*/true);  // anything the run left behind
}

std::string supervisorProgram() {
    constexpr char kName[] = "shotscene-batch-supervisor";
    std::error_code ec;
    // The link gives the running program's real path, whatever the current folder or PATH.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    for (const std::filesystem::path& dir :
         {self.parent_path(), self.parent_path() / SHOTSCENE_SUPERVISOR_DIR}) {
        const std::filesystem::path program = (dir / kName).lexically_normal();
        if (access(program.c_str(), X_OK) == 0) return program.string();
    }
    return "";
}

int runCaptured(const std::vector<std::string>& argv, std::string& output) {
    std::string captured;
    const int status = shotscene::runCaptured(argv, /*withOutput=*/true, captured);
    // When the program could not be started, `output` stays as it was; otherwise the text is added
    // to its end.
    if (status >= 0) output += captured;
    return status;
}

}  // namespace batch
