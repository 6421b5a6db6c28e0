#include "batch/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace batch {
namespace {

// Standard error kept of one run: enough for every warning and the failure
// line; a run that floods it keeps its last part.
constexpr std::size_t kErrLimit = 64 * 1024;

}  // namespace

bool Child::start(const std::vector<std::string>& argv, std::string& error, int keptFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // In a group of its own, so that a stop reaches whatever it started;
    // SIGTERM when the batch ends, which lets it remove its own folder.
    shotscene::SpawnSettings settings;
    settings.errFd = fds[1];
    settings.ownGroup = true;
    settings.deathSignal = SIGTERM;
    settings.keptFd = keptFd;
    startedAt_ = Clock::now();
    const std::string problem = process_.start(argv, settings);
    close(fds[1]);
    if (!problem.empty()) {
        error = "cannot run \"" + argv.front() + "\": " + problem;
        close(fds[0]);
        return false;
    }
    errFd_ = fds[0];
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
            if (err_.size() > kErrLimit) err_.erase(0, err_.size() - kErrLimit);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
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
    readErr();
    if (errFd_ >= 0) {
        close(errFd_);
        errFd_ = -1;
    }
    process_.signal(SIGKILL, /*evenEnded=*/true);  // anything the run left behind
}

int runCaptured(const std::vector<std::string>& argv, std::string& output) {
    std::string captured;
    const int status = shotscene::runCaptured(argv, /*withOutput=*/true, captured);
    if (status >= 0) output += captured;
    return status;
}

}  // namespace batch
