/*
 * Judges a run's planned output files against what is already on disk and returns a message for
 * the first clash found, or "" when there is none. plannedFilesProblem chains the checks, and
 * outputClashProblem does the main work file by file. Both it and namesTheVideo rest on sameFile,
 * which compares files rather than spellings, so links and relative names are seen through.
 * Nothing is created or changed here, so an answer describes the disk only at the moment of the
 * call.
 */
#include "app/safety/output_clashes.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/outputs/stats_csv.hpp"
#include "app/safety/output_dir.hpp"
#include "common/base_name.hpp"

namespace shotscene {
namespace {

// Whether two names lead to one file: the same file when both exist, else
// the same absolute name once "." and ".." and links are resolved.
bool sameFile(const std::string& a, const std::string& b) {
    // stat follows links, so device and inode agree for a symbolic link, a hard link or another
    // spelling of one file.
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when either name cannot be looked up, as with an output not written yet.
    // weakly_canonical resolves the part of the path that exists and tidies the rest by text; an
    // error it reports for either name counts as "not the same".
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    return !ea && !eb && pa == pb;
}

bool endsWithCsv(const std::string& path) {
    constexpr std::string_view kCsv = ".csv";
    // Without this test, a path shorter than four characters would put the start of the comparison
    // before the string's beginning.
    if (path.size() < kCsv.size()) return false;
    return std::equal(kCsv.begin(), kCsv.end(), path.end() - kCsv.size(), [](char want, char got) {
        return want == std::tolower(static_cast<unsigned char>(got));
    });
}

bool beginsWithStatsHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stays empty when the file cannot be opened or has no content. Otherwise the whole first line
    // must match, and a carriage return before the newline stays in it.
    std::string first;
    std::getline(in, first);
    return first == kStatsColumns;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Whether two file names differ only in the numbers they hold
// ("v-shot-0003.mp4" and "v-shot-0001.mp4"): the names of one numbered set.
bool sameNumberedShape(const std::string& a, const std::string& b) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // A run of digits counts as one item whatever its length, so "shot-9" matches "shot-0010".
        // A digit facing a non-digit falls through to the plain comparison and fails there.
        if (digit(a[i]) && digit(b[j])) {
            while (i < a.size() && digit(a[i])) ++i;
            while (j < b.size() && digit(b[j])) ++j;
        } else if (a[i++] != b[j++]) {
            return false;
        }
    }
    // Both names must be used up: "a1" against "a1b" leaves the loop with "b" over and is no
    // match.
    return i == a.size() && j == b.size();
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    return {folderOf(path), fileNameOf(path)};
}

// Of a numbered set whose first name is `first` (its other names are known
// only after the analysis), an existing name that is the video: found by
// what each existing name of the set's shape leads to. "" when none.
std::string numberedNameOfVideo(const std::string& videoPath, const std::string& first) {
    const auto [folder, name] = splitPath(first);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return "";
    // A bare name stays bare in the message, as the user gave it.
    const std::string lead = first.find('/') == std::string::npos ? "" : folder == "/" ? "/" : folder + "/";
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        std::string path = lead;
        path += entry->d_name;
        // The name's shape is compared first, so that files are looked up only for entries that
        // could belong to the set. sameFile then catches an entry that is a link to the video.
        if (sameNumberedShape(entry->d_name, name) && sameFile(path, videoPath)) {
            found = path;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool namesTheVideo(const std::string& path, const std::string& videoPath) {
    return sameFile(path, videoPath);
}

std::string outputClashProblem(const std::string& videoPath, const std::vector<PlannedFile>& files) {
    for (const PlannedFile& file : files) {
        const std::string option = file.named ? std::string(outputName(file.output).option) + " " : "";
        if (sameFile(file.path, videoPath))
            return option + quoted(file.path) + " is the video itself; the run would replace it with its " +
                   outputName(file.output).what + (file.named ? " (name another file)" : "");
        // The set's first name was compared above; the folder scan covers the numbers that cannot
        // be listed yet.
        if (outputName(file.output).form == NameForm::Numbered) {
            const std::string video = numberedNameOfVideo(videoPath, file.path);
            if (!video.empty())
                return quoted(video) + " is the video itself; the run would replace it with one of its " +
                       outputName(file.output).what + " (" + outputName(file.output).option +
                       " into another folder, or -o, keeps the video)";
        }
        // The remaining checks are for files the user named. A clash between a named and an
        // unnamed output is still found, since the inner loop goes over the whole list.
        if (!file.named) continue;
        // Entries are told apart by address, not by path, so two entries holding the same path are
        // reported.
        for (const PlannedFile& other : files)
            if (&other != &file && sameFile(file.path, other.path))
                return option + quoted(file.path) + " is also the " + outputName(other.output).what +
                       " this run writes; name another file";
        // lstat looks at the entry itself, so a symbolic link is refused below as not a regular
        // file, even when it leads to one. A name that cannot be looked up has nothing to replace
        // and passes.
        struct stat st {};
        if (lstat(file.path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode))
            return option + quoted(file.path) + " exists and is not a file; name another file";
        // Either sign is enough, and the ending is tested first, so the file is opened only when
        // its name does not settle it.
        if (!endsWithCsv(file.path) && !beginsWithStatsHeader(file.path))
            return option + quoted(file.path) +
                   " exists and is not a CSV file; the run would replace it (name another file, or "
                   "remove it first)";
    }
    return "";
}

std::string plannedFilesProblem(const std::string& videoPath, const std::string& outputDir,
                                const std::string& finalBase, const std::vector<PlannedFile>& files) {
    // Each later check runs only while `problem` is still empty, so the order here decides which
    // message the user sees when several apply.
    std::string problem = outputDir.empty() ? systemFolderProblem(videoPath, finalBase) : "";
    if (problem.empty()) problem = outputClashProblem(videoPath, files);
    if (problem.empty()) problem = outputNameProblem(files);
    return problem;
}

}  // namespace shotscene
