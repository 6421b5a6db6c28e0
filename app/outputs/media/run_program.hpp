#pragma once
// Runs another program with an argument vector, never through a shell, so
// that file names reach it as they are.
#include <string>
#include <vector>

namespace shotscene {

struct ProgramResult {
    bool started = false;  // false: the program could not be run (see output)
    int status = -1;       // exit status; 128 + n when signal n ended it
    std::string output;    // what it wrote on standard error, or why it did not start
};

// Runs argv[0] (looked up in PATH) with argv, standard input from /dev/null,
// standard output discarded, standard error captured. The program starts
// with no signal blocked, whatever this process blocks, so that Ctrl-C
// reaches it as it reaches us.
ProgramResult runProgram(const std::vector<std::string>& argv);

}  // namespace shotscene
