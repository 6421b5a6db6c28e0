#pragma once
// What one shotscene run writes, known from its options (the table of every
// output, common/output_names.hpp) and its own lists: the batch records
// exactly these files and never lists a folder for them.
#include <string>
#include <vector>

namespace batch {

// The outputs shotscene's options ask for.
struct OutputChoice {
    std::vector<std::string> suffixes;  // files named <base> + suffix
    std::string statsFile;              // --stats=FILE: one file of the user's naming
    bool stills = false;                // --save-images: keyframe pictures
    bool stillsOfScenes = false;
    std::string stillsDir;              // "": where the other outputs go
    std::string imageFormat = "jpg";
    bool clips = false;                 // --split-video: one video file per shot or scene
    bool clipsOfScenes = false;
    std::string clipsDir;
};

// Reads the output options out of shotscene's options (normalised, see
// normaliseOptions); others are ignored.
OutputChoice outputChoice(const std::vector<std::string>& toolOptions);

// The files a run with output base `base` was asked to write: those named
// by suffix and the statistics file, then the pictures and clips, whose names
// come from the run's shot and scene lists (`shotList`, `sceneList`: their
// text). Paths as the run names them (relative to the working folder or
// absolute). Some may legitimately be missing (a timeline of a video without
// a usable frame rate).
std::vector<std::string> expectedOutputs(const OutputChoice& choice, const std::string& base,
                                         const std::string& shotList, const std::string& sceneList);

// Outputs whose name does not depend on the video: where every video of a
// batch would write the same file ("" when there is none), and the folders
// where pictures or clips of videos of the same file name would meet.
std::string sharedFile(const OutputChoice& choice);
std::vector<std::string> sharedFolders(const OutputChoice& choice);

// shotscene's options in one canonical form, so that the same request
// written two ways is one: "--name value" of the options that take a value
// joined to "--name=value", "--image-format jpeg" as "jpg", then sorted
// (repeats kept: a repeated option can mean more than one).
std::vector<std::string> normaliseOptions(const std::vector<std::string>& options);

// shotscene's options that take their value as the next argument.
bool takesValue(const std::string& option);

}  // namespace batch
