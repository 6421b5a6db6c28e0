#include "video/open_problem.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace video {

std::string fileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "does not exist";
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
