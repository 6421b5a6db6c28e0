/*
 * Asks the system about a path and turns the first obstacle found into the rest of an error
 * sentence, or an empty string when there is none. Checks go from existence to type, permission
 * and size, so the most basic reason is the one reported.
 */
#include "video/open_problem.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace video {
namespace {

// "scheme://...": an address of something on a network (http, rtsp, ...)
// rather than a file name.
bool looksLikeUrl(const std::string& path) {
    const std::size_t colon = path.find("://");
    if (colon == std::string::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(path[0])) == 0)
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::string readsOtherFiles(const std::string& format) {
    return "is a list of other files (FFmpeg's format \"" + format +
           "\": a playlist, a file list or a script), which is not followed: only the named file "
           "is read; give the video file itself";
}

std::string fileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Names are tested for an address only once stat finds nothing, so an existing file with
        // "://" in its path is still accepted.
        if (errno == ENOENT)
            return looksLikeUrl(path) ? "is not a file but an address: only local files can be analysed"
                                      : "does not exist";
        return std::string("cannot be opened: ") + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a folder, not a video file";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file (a pipe or a device cannot be read twice)";
    if (access(path.c_str(), R_OK) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (st.st_size == 0) return "is empty";
    return "";
}

}  // namespace video
