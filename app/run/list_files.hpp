#pragma once
// The four lists (shot list, shot subtitles, scene list, scene subtitles),
// made by the stages' list writers from the records the stages keep in
// memory: as text for the library, into files for the command line.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/frame_timing.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

// One list as its writer makes it; no text: left out (a subtitle file
// without a usable frame rate).
struct ListText {
    Output list;
    std::optional<std::string> text;
};

// The lists of one stage, and the warning for a subtitle file left out,
// naming the file at `base`.
struct StageLists {
    std::vector<ListText> lists;
    std::string warning;
};

StageLists shotLists(const std::string& videoPath, const shots::ShotRun& run, const std::string& base);
StageLists sceneLists(const std::vector<scenes::Scene>& found, const FrameTiming& timing,
                      const std::string& base);

// The four lists' files at `base`, all created at once so that a folder
// that cannot take them fails before the analysis; each is written when its
// stage has its records, and one left out leaves no file.
class ListFiles {
public:
    explicit ListFiles(const std::string& base);

    // "" when every file could be created, else the first one's problem.
    const std::string& error() const { return error_; }
    // Writes and commits the stage's lists (dropping those left out): ""
    // or the problem of the first that could not be written.
    std::string write(const StageLists& stage);

private:
    std::array<std::optional<OutputFile>, kListOutputs.size()> files_;
    std::string error_;
};

}  // namespace shotscene
