/*
 * Cuts paths into prefix, file name and folder by searching the string alone, without asking the
 * file system.
 */
#include "common/base_name.hpp"

namespace shotscene {

std::string videoBaseName(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // Leading dots belong to the name (".hidden", "..", "."), not to an extension.
    while (nameStart < path.size() && path[nameStart] == '.') ++nameStart;
    // Searching from nameStart passes over dots in folder names: "a.b/film.cut.mp4" gives
    // "a.b/film".
    const std::size_t dot = path.find('.', nameStart);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string folderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    // A separator at 0 needs its own case, since substr(0, 0) would give an empty folder.
    return separator == std::string::npos ? "." : separator == 0 ? "/" : path.substr(0, separator);
}

}  // namespace shotscene
