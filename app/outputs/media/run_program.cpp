#include "app/outputs/media/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shotscene {
namespace {

// Standard error kept from a program: its last messages are what matters.
constexpr std::size_t kKeptOutput = 64 * 1024;

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, ChildProcesses* children,
                         bool keepStandardOutput) {
    ProgramResult result;
    if (argv.empty()) return result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.output = std::strerror(errno);
        return result;
    }
    // Ctrl-C must reach it as it reaches us, even where the tool was started
    // with it ignored; killed when this process ends, even by SIGKILL (no
    // ffmpeg left encoding into a folder no one will move).
    SpawnSettings settings;
    settings.searchPath = true;
    settings.errFd = pipeEnds[1];
    if (keepStandardOutput) settings.outFd = pipeEnds[1];
    settings.defaultSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    ChildProcess child;
    std::string problem;
    auto spawn = [&] {
        problem = child.start(argv, settings);
        return child.pid();
    };
    if (children != nullptr)
        children->start(spawn);
    else
        spawn();
    close(pipeEnds[1]);
    if (!problem.empty()) {
        close(pipeEnds[0]);
        result.output = problem;
        return result;
    }
    result.started = true;
    result.output = readToEnd(pipeEnds[0], kKeptOutput);
    close(pipeEnds[0]);
    const int status = children != nullptr ? children->reap(child) : child.wait();
    result.status = shellStatus(status);
    return result;
}

}  // namespace shotscene
