#pragma once
// Files a run must never replace: the video itself, another output of the
// same run, and a file of the user's that the run would not have written.
// Checked before the analysis, so a refused run has read and written nothing.
#include <string>
#include <vector>

#include "app/outputs/output_table.hpp"

namespace shotscene {

// Empty when the run may write every file of `files`; otherwise a message
// naming the clash. A file the user named (--stats=FILE) may replace an
// existing file only when that is a CSV file (its name ends in ".csv", or
// it begins with the statistics' header): what --stats writes.
std::string outputClashProblem(const std::string& videoPath, const std::vector<PlannedFile>& files);

// Whether `path` leads to the video's file: the same file (a link, a hard
// link, another name of it) or, when either is missing, the same resolved name.
bool namesTheVideo(const std::string& path, const std::string& videoPath);

// Every check of the files a write will make, before anything is written:
// no system folder beside the video (when `outputDir` is empty), no clash,
// every name one its folder can hold. Empty, or the first problem.
std::string plannedFilesProblem(const std::string& videoPath, const std::string& outputDir,
                                const std::string& finalBase, const std::vector<PlannedFile>& files);

}  // namespace shotscene
