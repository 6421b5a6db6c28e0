#pragma once
// Runs another program with an argument vector, never through a shell, so
// that file names reach it as they are.
#include <string>
#include <vector>

#include "app/safety/child_processes.hpp"

namespace shotscene {

struct ProgramResult {
    bool started = false;  // false: the program could not be run (see output)
    int status = -1;       // exit status; 128 + n when signal n ended it
    std::string output;    // what it wrote on standard error, or why it did not start
};

// Runs argv[0] (looked up in PATH) with argv, standard input from /dev/null,
// standard output discarded, standard error captured. The program starts
// with no signal blocked, whatever this process blocks, so that Ctrl-C
// reaches it as it reaches us; with `children` it is kept there while it
// runs, so that an interrupt of the run stops it too. It is killed when this
// process ends, even by SIGKILL.
// With `keepStandardOutput`, what it writes on standard output is captured
// with its standard error, in order.
ProgramResult runProgram(const std::vector<std::string>& argv, ChildProcesses* children = nullptr,
                         bool keepStandardOutput = false);

}  // namespace shotscene
