/*
 * Runs a child process to its end with output and error sent to temporary files, then reads both
 * back. Files, unlike pipes, cannot fill up and block the child while the parent waits.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/fixtures.hpp"

extern char** environ;

namespace fixtures {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv) {
    ProcessResult result;
    char outName[] = "/tmp/shotscene-out-XXXXXX";
    char errName[] = "/tmp/shotscene-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    // The status stays -1 here, and also when posix_spawn reports an error.
    if (outFd < 0 || errFd < 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call; the null after them ends the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The program must be given as a path, since posix_spawn does not search PATH.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by signal 9 gives 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    result.out = readFile(outName);
    result.err = readFile(errName);
    std::remove(outName);
    std::remove(errName);
    return result;
}

}  // namespace fixtures
