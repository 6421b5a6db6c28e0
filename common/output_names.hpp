#pragma once
// Every file a run writes, in one table: which option asks for it, how its
// name is made from the output base ("out/clip" + "_shots.txt"), and whether
// it needs a known frame rate. The stages, the front end's writers and its
// name checks, the batch runner and the scorer all take names from here, so
// a new output is one row.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace shotscene {

enum class Output {
    ShotList,
    ShotSubtitles,
    SceneList,
    SceneSubtitles,
    Stats,
    SceneStats,  // with --stats, when scenes are grouped sequentially
    Json,
    ShotsCsv,
    ScenesCsv,
    Report,
    Edl,
    Otio,
    Stills,
    Clips,
};

// How a row's names are made from the output base.
enum class NameForm {
    Suffix,   // one file: base + suffix
    Numbered, // one file per shot or scene: base + "-shot-0007" ... (see below)
};

struct OutputName {
    Output output;
    const char* option;    // the option that asks for it; "" for the four lists
    NameForm form;
    const char* suffix;    // Suffix: what follows the base; Numbered: the fixed tail
    bool needsFrameRate;   // left out (with a warning) when the video has none
    const char* what;      // for messages
};

// --stats writes `suffix` unless the user names the file (--stats=FILE); with
// sequential scene grouping also the scene evidence, always beside the lists.
// Stills are base + "-shot-0007-2-000431.jpg" (or "-scene-"): shot or scene
// number, keyframe, frame; clips base + "-shot-0007.mp4" (or "-scene-").
inline constexpr std::array<OutputName, 14> kOutputNames = {{
    {Output::ShotList, "", NameForm::Suffix, "_shots.txt", false, "shot list"},
    {Output::ShotSubtitles, "", NameForm::Suffix, "_shots.srt", true, "shot subtitles"},
    {Output::SceneList, "", NameForm::Suffix, "_scenes.txt", false, "scene list"},
    {Output::SceneSubtitles, "", NameForm::Suffix, "_scenes.srt", true, "scene subtitles"},
    {Output::Stats, "--stats", NameForm::Suffix, "_stats.csv", false, "per-frame statistics"},
    {Output::SceneStats, "--stats", NameForm::Suffix, "_scene_stats.csv", false, "scene evidence"},
    {Output::Json, "--json", NameForm::Suffix, "_analysis.json", false, "analysis"},
    {Output::ShotsCsv, "--csv", NameForm::Suffix, "_shots.csv", false, "shot table"},
    {Output::ScenesCsv, "--csv", NameForm::Suffix, "_scenes.csv", false, "scene table"},
    {Output::Report, "--report", NameForm::Suffix, "_report.html", false, "report"},
    {Output::Edl, "--edl", NameForm::Suffix, ".edl", true, "edit decision list"},
    {Output::Otio, "--otio", NameForm::Suffix, ".otio", true, "OpenTimelineIO timeline"},
    {Output::Stills, "--save-images", NameForm::Numbered, "", false, "keyframe stills"},
    {Output::Clips, "--split-video", NameForm::Numbered, ".mp4", true, "video clips"},
}};

// The four files of every run, in the order they are written.
inline constexpr std::array<Output, 4> kListOutputs = {Output::ShotList, Output::ShotSubtitles,
                                                       Output::SceneList, Output::SceneSubtitles};

// Every Output has a row (the table's test checks it); header-only, so that
// the scorer reads the names without linking the rest of common/.
constexpr const OutputName& outputName(Output output) {
    for (const OutputName& row : kOutputNames)
        if (row.output == output) return row;
    return kOutputNames.front();
}

// base + the row's suffix (for a Suffix row).
inline std::string outputPath(const std::string& base, Output output) {
    return base + outputName(output).suffix;
}

// The word of numbered names: "-shot-" or "-scene-".
inline constexpr std::string_view kShotWord = "-shot-";
inline constexpr std::string_view kSceneWord = "-scene-";
// Numbers in numbered names are padded to at least these many digits, so
// that the names sort.
inline constexpr int kNumberDigits = 4;
inline constexpr int kFrameDigits = 6;

// n written with at least `width` digits.
std::string paddedNumber(long long n, int width);

// Digits of a number written out.
int digitCount(long long n);

// A still's name: base + "-shot-0007-2-000431." + extension.
std::string stillPath(const std::string& base, bool scenes, long long number, int numberWidth,
                      int keyframe, long long frame, int frameWidth, const std::string& extension);

// A clip's name: base + "-shot-0007.mp4".
std::string clipPath(const std::string& base, bool scenes, long long number, int numberWidth);

}  // namespace shotscene
