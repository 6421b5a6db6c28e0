#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace batch {

// File-name extensions (lower case, no dot) of the video containers FFmpeg
// demuxes that folders are searched for when no --glob is given.
const std::vector<std::string>& videoExtensions();

// True when a file name is taken from a folder: it matches one of the globs
// (shell patterns on the file name alone), or, with none, has a video
// extension (in any case).
bool takenFromFolder(const std::string& fileName, const std::vector<std::string>& globs);

// The videos named by arguments (files as they stand, folders searched
// recursively in name order) and by list files (one path a line, or
// NUL-separated; blank lines and lines starting with '#' are skipped; "-"
// reads standard input), in the order given, each video once (by its
// resolved path). Problems that stop the batch before any work (a missing
// argument, an unreadable list) go to `problems`; a video named in a list
// that does not exist is kept, for its run to report. A folder below an
// argument that cannot be read goes to `unreadableFolders` as its path, a
// newline and why.
std::vector<std::string> gatherVideos(const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& lists,
                                      const std::vector<std::string>& globs, std::istream& stdinStream,
                                      std::vector<std::string>& problems,
                                      std::vector<std::string>& unreadableFolders);

}  // namespace batch
