/*
 * Builds the path prefix for written files and tests that a folder can take new ones. The test
 * returns its failures as text and success as an empty string.
 */
#include "app/output_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/base_name.hpp"

namespace shotscene {

std::string outputBase(const std::string& videoPath, const std::string& outputDir) {
    const std::string base = videoBaseName(videoPath);
    if (outputDir.empty()) return base;
    const std::size_t separator = base.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? base : base.substr(separator + 1);
    // back() needs a non-empty string, which the early return ensures. Both "out" and "out/" give
    // "out/name".
    const char lastChar = outputDir.back();
    return lastChar == '/' ? outputDir + name : outputDir + "/" + name;
}

std::string checkOutputDir(const std::string& dir) {
    const std::string quoted = "\"" + dir + "\"";
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        if (errno == ENOENT) return "output folder " + quoted + " does not exist";
        return "cannot use output folder " + quoted + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return "output folder " + quoted + " is not a folder";
    // mkstemp overwrites the six X's in place, so afterwards `probe` names the new file to remove,
    // and no existing file is touched.
    std::string probe = dir + "/.shotscene-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return "cannot write into output folder " + quoted + ": " + std::strerror(errno);
    close(fd);
    std::remove(probe.c_str());
    return "";
}

}  // namespace shotscene
