/*
 * Carries a run's end through one line of text and back, then reads its raw wait status to judge
 * whether it counts as a try and to word it for a message.
 */
#include "batch/run_end.hpp"

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <sstream>

namespace batch {
namespace {

constexpr char kStopped[] = "stopped";
constexpr char kEnded[] = "ended";

}  // namespace

std::string runEndText(const RunEnd& end) {
    return std::string(end.stopped ? kStopped : kEnded) + " " + std::to_string(end.waitStatus) + "\n";
}

std::optional<RunEnd> runEndFrom(const std::string& text) {
    std::istringstream in(text);
    std::string how;
    RunEnd end;
    // Empty text, a missing number or another first word gives nullopt; whatever follows the
    // number is ignored.
    if (!(in >> how >> end.waitStatus) || (how != kStopped && how != kEnded)) return std::nullopt;
    end.stopped = how == kStopped;
    return end;
}

bool countsAsTry(const RunEnd& end) {
    const bool stopSignal = WIFSIGNALED(end.waitStatus) &&
                            (WTERMSIG(end.waitStatus) == SIGTERM || WTERMSIG(end.waitStatus) == SIGKILL);
    // Both must hold: "stopped 15" (SIGTERM) gives false, while "ended 15" and "stopped 256", an
    // exit with status 1, give true.
    return !(end.stopped && stopSignal);
}

std::string describeRunEnd(const RunEnd& end) {
    std::string how;
    if (WIFSIGNALED(end.waitStatus)) {
        const int signal = WTERMSIG(end.waitStatus);
        how = "its process was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    } else {
        how = "its process ended with exit status " + std::to_string(WEXITSTATUS(end.waitStatus));
    }
    return how + (end.stopped ? " after it was stopped" : "") + " as its batch ended";
}

}  // namespace batch
