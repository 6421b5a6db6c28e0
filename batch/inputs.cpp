/*
 * Turns the inputs, folders and lists from the command line into one list of videos, each named
 * once. gatherVideos takes named files as they are, searches folders through searchFolder and
 * reads lists through readList, then drops a path whose identity was already seen. The first
 * spelling of a path is the one kept, and the order is that of the command line, with name order
 * within a folder. Problems and unreadable subfolders are returned separately, so that the caller
 * can refuse for the first and go on after the second.
 */
#include "batch/inputs.hpp"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace fs = std::filesystem;

namespace batch {
namespace {

std::string lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char can have for
    // bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The identity of a path for finding the same video twice: resolved where it
// exists, lexically normal where it does not. Folders are resolved once
// each (an archive's videos share a few); only a name that is a link is
// resolved whole.
class Identities {
public:
    std::string operator()(const std::string& path) {
        struct stat info {};
        const std::size_t separator = path.rfind('/');
        const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
        // A name that is missing, a link, empty, "." or ".." cannot simply be added to its
        // folder's path, so the whole path is resolved.
        if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || name.empty() || name == "." ||
            name == "..")
            return resolved(path);
        const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator + 1);
        // In /data, "clips/a.mp4" and "./clips/a.mp4" have the folder keys "clips/" and
        // "./clips/". Each is resolved once to the same folder, so both paths get one identity.
        // The slash is added only where it is missing, as the root already ends in one.
        auto it = folders_.find(folder);
        if (it == folders_.end()) it = folders_.emplace(folder, resolved(folder)).first;
        return it->second + (it->second.back() == '/' ? "" : "/") + name;
    }

private:
    static std::string resolved(const std::string& path) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
        if (ec) canonical = fs::absolute(path).lexically_normal();
        return canonical.string();
    }
    std::unordered_map<std::string, std::string> folders_;
};

// The videos below `folder`, in name order. A subfolder that cannot be read
// is named in `unreadable` (the videos in it would be left out unseen).
void searchFolder(const std::string& folder, const std::vector<std::string>& globs,
                  std::vector<std::string>& found, std::vector<std::string>& problems,
                  std::vector<std::string>& unreadable) {
    std::vector<std::string> files;
    // Folders still to be searched are kept on a stack of their own, so a deep tree does not mean
    // deep recursion.
    std::vector<fs::path> folders = {folder};
    while (!folders.empty()) {
        const fs::path at = folders.back();
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(at, ec), end;
        // Failing on the folder the user named is a problem that refuses the batch. Failing
        // further down only marks that subfolder as unreadable.
        if (ec && at == fs::path(folder)) {
            problems.push_back("cannot search folder \"" + folder + "\": " + ec.message());
            return;
        }
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            // Links to folders are not followed: a loop of them never ends.
            if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
                folders.push_back(it->path());
                continue;
            }
            // This test follows links, so a link to a video file is taken although links to
            // folders are not entered.
            if (!it->is_regular_file(typeError)) continue;
            const std::string name = it->path().filename().string();
            if (takenFromFolder(name, globs)) files.push_back(it->path().string());
        }
        // Also reached when reading stops halfway, in which case the files found so far stay in.
        // The path and the reason are joined by a newline, which addUnreadFolders splits again.
        if (ec) unreadable.push_back(at.string() + "\n" + ec.message());
    }
    // Directory order is the file system's; name order is the same everywhere.
    std::sort(files.begin(), files.end());
    found.insert(found.end(), files.begin(), files.end());
}

std::vector<std::string> readList(std::istream& in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One NUL anywhere makes the whole list NUL-separated, as find -print0 writes it. Names may
    // then hold newlines, begin with '#' or end in a carriage return. Otherwise lines starting
    // with '#' are comments and a CR at the end is dropped.
    const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(separator, start);
        if (stop == std::string::npos) stop = text.size();
        std::string line = text.substr(start, stop - start);
        start = stop + 1;
        if (separator == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || (separator == '\n' && line[0] == '#')) continue;
        paths.push_back(line);
    }
    return paths;
}

}  // namespace

const std::vector<std::string>& videoExtensions() {
    static const std::vector<std::string> extensions = {
        "3g2", "3gp", "asf", "avi",  "divx", "dv",  "f4v", "flv", "h264", "hevc", "m2t",
        "m2ts", "m2v", "m4v", "mj2", "mjpeg", "mjpg", "mkv", "mov", "mp4", "mpeg", "mpg",
        "mts", "mxf", "nut", "ogv", "qt",   "rm",   "rmvb", "ts", "vob", "webm", "wmv", "y4m"};
    return extensions;
}

bool takenFromFolder(const std::string& fileName, const std::vector<std::string>& globs) {
    // Globs replace the list of extensions rather than add to it. They are matched against the
    // file name alone, without its folder.
    if (!globs.empty()) {
        return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
            return fnmatch(glob.c_str(), fileName.c_str(), 0) == 0;
        });
    }
    const std::size_t dot = fileName.rfind('.');
    // A name whose only dot comes first, such as ".mp4", has no extension. "clip.MP4" is lowered
    // to "mp4" and taken.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = lower(fileName.substr(dot + 1));
    const auto& known = videoExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

std::vector<std::string> gatherVideos(const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& lists,
                                      const std::vector<std::string>& globs, std::istream& stdinStream,
                                      std::vector<std::string>& problems,
                                      std::vector<std::string>& unreadableFolders) {
    std::vector<std::string> named;
    for (const std::string& input : inputs) {
        std::error_code ec;
        const fs::file_status status = fs::status(input, ec);
        if (fs::is_directory(status)) {
            searchFolder(input, globs, named, problems, unreadableFolders);
        } else if (fs::exists(status)) {
            named.push_back(input);
        } else {
            problems.push_back("\"" + input + "\" does not exist");
        }
    }
    bool stdinRead = false;
    for (const std::string& list : lists) {
        if (list == "-") {
            // Standard input can be read only once, so a second "-" is passed over.
            if (stdinRead) continue;
            stdinRead = true;
            const std::vector<std::string> paths = readList(stdinStream);
            named.insert(named.end(), paths.begin(), paths.end());
            continue;
        }
        std::ifstream file(list, std::ios::binary);
        if (!file) {
            problems.push_back("cannot read list \"" + list + "\"");
            continue;
        }
        const std::vector<std::string> paths = readList(file);
        named.insert(named.end(), paths.begin(), paths.end());
    }
    // Each video once: kept by the hash of its identity, which is made again
    // to confirm a match (an archive's identities are not all held at once).
    std::vector<std::string> videos;
    std::unordered_multimap<std::size_t, std::size_t> seen;
    Identities identityOf;
    for (std::string& path : named) {
        const std::string identity = identityOf(path);
        const std::size_t hash = std::hash<std::string>{}(identity);
        const auto [from, to] = seen.equal_range(hash);
        // Different identities can share a hash, so a match is confirmed by comparing the
        // identities themselves.
        if (std::any_of(from, to,
                        [&](const auto& kept) { return identityOf(videos[kept.second]) == identity; }))
            continue;
        // Stored before the push_back, when the size is still the index that the new video will
        // get.
        seen.emplace(hash, videos.size());
        videos.push_back(std::move(path));
    }
    return videos;
}

}  // namespace batch
