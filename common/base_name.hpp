#pragma once
#include <string>

namespace shotscene {

// The prefix of every file the tool writes for a video: the path up to the
// first '.' of its file-name component (after the last '/' or '\'), dots that
// begin the file name not counting. A file name without such a dot keeps the
// whole path. Every stage derives its file names from this one function.
std::string videoBaseName(const std::string& path);

}  // namespace shotscene
