/*
 * Decides, before a run writes anything, whether its planned files would overwrite something they
 * must not. Each check returns a message, empty for no problem, and the first message found ends
 * the search. All planned files are compared with the video, but only those the user named go
 * through the stricter tests against other outputs and existing files. Nothing is changed on disk
 * here.
 */
#include "app/safety/output_clashes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/outputs/stats_csv.hpp"
#include "app/safety/output_dir.hpp"

namespace shotscene {
namespace {

// Whether two names lead to one file: the same file when both exist, else
// the same absolute name once "." and ".." and links are resolved.
bool sameFile(const std::string& a, const std::string& b) {
    // stat() follows links, so a symbolic or hard link to the video has the video's device and
    // inode and counts as the same file.
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // At least one name could not be looked up, so the names are compared instead; if resolving
    // either fails, they count as different files.
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    return !ea && !eb && pa == pb;
}

bool endsWithCsv(const std::string& path) {
    constexpr std::string_view kCsv = ".csv";
    // Without this, a path shorter than four characters would make the iterator below start before
    // the string.
    if (path.size() < kCsv.size()) return false;
    return std::equal(kCsv.begin(), kCsv.end(), path.end() - kCsv.size(), [](char want, char got) {
        return want == std::tolower(static_cast<unsigned char>(got));
    });
}

bool beginsWithStatsHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return first == kStatsColumns;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

std::string outputClashProblem(const std::string& videoPath, const std::vector<PlannedFile>& files) {
    for (const PlannedFile& file : files) {
        const std::string option = file.named ? std::string(outputName(file.output).option) + " " : "";
        if (sameFile(file.path, videoPath))
            return option + quoted(file.path) + " is the video itself; the run would replace it with its " +
                   outputName(file.output).what + (file.named ? " (name another file)" : "");
        if (!file.named) continue;
        // Entries are told apart by address, not by path, so two entries with equal paths still
        // clash.
        for (const PlannedFile& other : files)
            if (&other != &file && sameFile(file.path, other.path))
                return option + quoted(file.path) + " is also the " + outputName(other.output).what +
                       " this run writes; name another file";
        struct stat st {};
        // lstat() does not follow links, so a symbolic link is refused below even when it leads to
        // a CSV file.
        if (lstat(file.path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode))
            return option + quoted(file.path) + " exists and is not a file; name another file";
        // Either sign is enough: "OUT.CSV" passes by its name unopened, while "stats.txt" passes
        // only if its first line is exactly the header.
        if (!endsWithCsv(file.path) && !beginsWithStatsHeader(file.path))
            return option + quoted(file.path) +
                   " exists and is not a CSV file; the run would replace it (name another file, or "
                   "remove it first)";
    }
    return "";
}

std::string plannedFilesProblem(const std::string& videoPath, const std::string& outputDir,
                                const std::string& finalBase, const std::vector<PlannedFile>& files) {
    std::string problem = outputDir.empty() ? systemFolderProblem(videoPath, finalBase) : "";
    if (problem.empty()) problem = outputClashProblem(videoPath, files);
    if (problem.empty()) problem = outputNameProblem(files);
    return problem;
}

}  // namespace shotscene
