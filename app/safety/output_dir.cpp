/*
 * Works out where a run's files go and whether they can go there. The checks return "" or a
 * message, and the folder checks try the real operation with a temporary entry instead of reading
 * permission bits. Folders that do not exist yet are judged by their nearest existing parent, both
 * for making them and for the length of names. MadeFolders does the lasting change: make() records
 * each folder it creates, and the destructor takes them away again unless keep() has emptied the
 * list.
 */
#include "app/safety/output_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "common/base_name.hpp"
#include "common/output_names.hpp"

namespace shotscene {
namespace {

// Where the file system does not say: the common limit of Linux file systems.
constexpr std::size_t kDefaultNameMax = 255;

}  // namespace

std::string outputBase(const std::string& videoPath, const std::string& outputDir) {
    const std::string base = videoBaseName(videoPath);
    if (outputDir.empty()) return base;
    // Only '/' separates folders here: a backslash is part of a file name.
    const std::string name = fileNameOf(base);
    // `outputDir` is not empty here, so back() is valid. "out" and "out/" both give
    // "out/interview".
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
    // mkstemp fills in the X's within this string and creates a file under a name not in use, so
    // no existing file is touched. A real creation also reveals a read-only file system.
    std::string probe = dir + "/.shotscene-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return "cannot write into output folder " + quoted + ": " + std::strerror(errno);
    close(fd);
    std::remove(probe.c_str());
    return "";
}

std::string checkFolderToMake(const std::string& dir) {
    std::error_code ec;
    // Something that exists but is not a folder goes this way too and gets checkOutputDir's
    // message.
    if (std::filesystem::exists(dir, ec)) return checkOutputDir(dir);
    std::string parent = dir;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    // Climbs at least once, as `dir` itself is known to be missing. With only "out" present,
    // "out/a/b" goes to "out/a" and then "out". A bare name ends at "." and "/x" at "/", which
    // stops the loop.
    do {
        const std::size_t up = parent.find_last_of('/');
        parent = up == std::string::npos ? "." : up == 0 ? "/" : parent.substr(0, up);
    } while (!std::filesystem::exists(parent, ec) && parent != "." && parent != "/");
    const std::string quoted = "\"" + dir + "\"";
    struct stat info {};
    // The nearest existing parent may be a plain file, in which no folder can be made.
    if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "cannot make folder " + quoted + ": \"" + parent + "\" is not a folder";
    std::string probe = parent + "/.shotscene-XXXXXX";
    if (mkdtemp(probe.data()) == nullptr)
        return "cannot make folder " + quoted + ": " + std::strerror(errno);
    rmdir(probe.c_str());
    return "";
}

MadeFolders::~MadeFolders() {
    // Innermost first, since a folder can go only after those inside it. rmdir refuses a folder
    // that holds anything, so files written there survive.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
}

std::string MadeFolders::make(const std::string& dir) {
    // Each missing folder from the top down, so that each one made is known.
    std::string path;
    // For "a/b" the passes make "a" and then "a/b". Searching from `at + 1` steps over a leading
    // slash, so "/a/b" begins with "/a". `at` moves on before the `continue`, which keeps the loop
    // advancing.
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = dir.find('/', at + 1);
        path = dir.substr(0, next);
        at = next;
        if (path.empty() || path == "/") continue;
        // Only a folder created by this call is recorded; one that was already there gives EEXIST
        // and is left out, so the destructor does not remove it. After a failure, those made so
        // far stay recorded.
        if (mkdir(path.c_str(), 0777) == 0) {
            made_.push_back(path);
        } else if (errno != EEXIST) {
            return "cannot make output folder \"" + path + "\": " + std::strerror(errno);
        }
    }
    return "";
}

std::string outputNameProblem(const std::vector<PlannedFile>& files) {
    for (const PlannedFile& file : files) {
        const std::size_t separator = file.path.find_last_of('/');
        std::string folder = separator == std::string::npos ? "."
                             : separator == 0             ? "/"
                                                          : file.path.substr(0, separator);
        // Counted in bytes, as the limit is: "out/v.csv" gives 9 - 3 - 1 = 5.
        const std::size_t length =
            separator == std::string::npos ? file.path.size() : file.path.size() - separator - 1;
        // A folder made at the end of the run: its nearest existing parent.
        std::error_code ec;
        while (!std::filesystem::exists(folder, ec) && folder != "." && folder != "/") {
            const std::size_t up = folder.find_last_of('/');
            folder = up == std::string::npos ? "." : up == 0 ? "/" : folder.substr(0, up);
        }
        // pathconf gives -1 both on an error and when there is no fixed limit; either way the
        // default applies.
        const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
        const std::size_t maxName = limit > 0 ? static_cast<std::size_t>(limit) : kDefaultNameMax;
        if (length > maxName)
            return "cannot write \"" + file.path + "\": its file name is too long (" +
                   std::to_string(length) + " bytes, the folder allows " + std::to_string(maxName) +
                   (file.named
                        ? "); give --stats a shorter name"
                        : "); rename the video to a shorter name");
    }
    return "";
}

std::string systemFolderProblem(const std::string& videoPath, const std::string& finalBase) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A base without a folder part means the current folder. When no absolute path can be formed,
    // the check reports no problem.
    const fs::path folder = fs::absolute(fs::path(finalBase).parent_path().empty()
                                             ? fs::path(".")
                                             : fs::path(finalBase).parent_path(),
                                         ec);
    if (ec) return "";
    // As written and as resolved: a link may lead into either.
    std::vector<fs::path> forms = {folder.lexically_normal()};
    // lexically_normal works on the text alone, while this follows links, so a folder that is a
    // link into /proc is caught by the second form.
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    if (!ec) forms.push_back(resolved);
    // Compares whole path components, the root and then the first name, so "/device" is not taken
    // for "/dev".
    auto within = [](const fs::path& p, const char* top) {
        auto it = p.begin();
        return it != p.end() && *it == "/" && ++it != p.end() && *it == top;
    };
    for (const fs::path& p : forms) {
        // within() has already shown that the path has two components, so stepping by two is
        // valid. "/dev" alone has no third and is not exempt.
        const bool shm = within(p, "dev") && std::next(p.begin(), 2) != p.end() &&
                         *std::next(p.begin(), 2) == "shm";
        const char* top = within(p, "dev") && !shm ? "/dev/" : within(p, "proc") ? "/proc/" : nullptr;
        if (top != nullptr)
            return "\"" + videoPath + "\" is reached through " + top +
                   ", where its results cannot be written: --output-dir DIR chooses a folder for them";
    }
    return "";
}

}  // namespace shotscene
