#pragma once
#include <string>

namespace shotscene {

// The prefix of every file the tool writes for a video: the path up to the
// first '.' of its file-name component (after the last '/' or '\'), dots that
// begin the file name not counting. A file name without such a dot keeps the
// whole path. Every stage derives its file names from this one function.
std::string videoBaseName(const std::string& path);

// The file-name component of a path (after the last '/'; only '/' separates
// folders, a backslash is part of a name), and the folder it is in: "." for
// a bare name, "/" for a name at the root.
std::string fileNameOf(const std::string& path);
std::string folderOf(const std::string& path);

}  // namespace shotscene
