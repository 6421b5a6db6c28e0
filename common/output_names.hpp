#pragma once
// Every output of a run, one row each, in the order its files are planned,
// written and listed: its file name from the output base ("out/clip" +
// "_shots.txt"), who makes it, the option that asks for it with its help,
// and the keyword the library and Python take it by. The option table and
// help, the front end's writers and name checks, the library's write(),
// Python's write() and its stub, the batch runner and the scorer all read
// this list, so an output is one row here plus its writer (a file in
// app/outputs/ that binds `kWriterOf<Output::...>`).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/option_form.hpp"

namespace shotscene {

// How a row's names are made from the output base.
enum class NameForm {
    Suffix,   // one file: base + suffix
    Numbered, // one file per shot or scene: base + "-shot-0007" ... (see below)
};

// Who makes an output's files: every row says, so that none can be asked
// for and then written by nobody (the tests check each kind).
enum class WrittenBy {
    Stage,   // the four lists, by the stage that finds them
    Writer,  // an export, by its writer (app/outputs/output_writer.hpp)
    Pass,    // the stills and clips, by a pass of their own over the video
};

// What the output's keyword of write() takes: True/False, or also a folder.
enum class Asked { Flag, FlagOrFolder };

// One row of SHOTSCENE_OUTPUTS; `output` is the row's own name.
enum class Output;
struct OutputName {
    Output output;
    WrittenBy by = WrittenBy::Writer;
    NameForm form = NameForm::Suffix;
    const char* suffix = "";      // Suffix: what follows the base; Numbered: the fixed tail
    bool needsFrameRate = false;  // left out (with a warning) when the video has none
    const char* what = "";        // for messages
    bool needsDecisions = false;  // the shot stage keeps its per-frame decisions for it
    // The option that asks for it ("" for the four lists); rows after the
    // first of one option (a second file of it) give no keyword and no help.
    const char* option = "";
    const char* keyword = "";  // the library's and Python's name of it
    Asked asked = Asked::Flag;
    Takes takes = Takes::Nothing;
    HelpGroup group = HelpGroup::Files;
    const char* label = "";  // how the help shows the option's value
    const char* help = "";   // lines of the option's help, '\n' between them
};

// --stats writes `suffix` unless the user names the file (--stats=FILE); with
// sequential scene grouping also the scene evidence, always beside the lists.
// Stills are base + "-shot-0007-2-000431.jpg" (or "-scene-"): shot or scene
// number, keyframe, frame; clips base + "-shot-0007.mp4" (or "-scene-").
// clang-format off
#define SHOTSCENE_OUTPUTS(ROW)                                                                        \
    ROW(ShotList, .by = WrittenBy::Stage, .suffix = "_shots.txt", .what = "shot list")                \
    ROW(ShotSubtitles, .by = WrittenBy::Stage, .suffix = "_shots.srt", .needsFrameRate = true,        \
        .what = "shot subtitles")                                                                     \
    ROW(SceneList, .by = WrittenBy::Stage, .suffix = "_scenes.txt", .what = "scene list")             \
    ROW(SceneSubtitles, .by = WrittenBy::Stage, .suffix = "_scenes.srt", .needsFrameRate = true,      \
        .what = "scene subtitles")                                                                    \
    ROW(Stats, .suffix = "_stats.csv", .what = "per-frame statistics", .needsDecisions = true,        \
        .option = "--stats", .keyword = "stats", .takes = Takes::CsvFileOrJoined,                     \
        .group = HelpGroup::Frames, .label = "[FILE]",                                                \
        .help = "also write one row per frame to FILE (default\n"                                     \
                "clip_stats.csv): similarity, moving average, and\n"                                  \
                "what was decided there and why; FILE is taken\n"                                     \
                "when it ends in .csv and is not the last argument\n"                                 \
                "(or give --stats=FILE); an existing file is only\n"                                  \
                "replaced when it is a CSV file")                                                     \
    ROW(SceneStats, .suffix = "_scene_stats.csv", .what = "scene evidence", .option = "--stats")      \
    ROW(Json, .suffix = "_analysis.json", .what = "analysis", .option = "--json", .keyword = "json",  \
        .help = "also write clip_analysis.json: video, shots, scenes")                               \
    ROW(ShotsCsv, .suffix = "_shots.csv", .what = "shot table", .option = "--csv", .keyword = "csv",  \
        .help = "also write clip_shots.csv and clip_scenes.csv")                                     \
    ROW(ScenesCsv, .suffix = "_scenes.csv", .what = "scene table", .option = "--csv")                 \
    ROW(Report, .suffix = "_report.html", .what = "report", .needsDecisions = true,                   \
        .option = "--report", .keyword = "report",                                                    \
        .help = "also write clip_report.html: the shots by scene,\n"                                  \
                "each playable from the video, and every decision")                                   \
    ROW(Edl, .suffix = ".edl", .needsFrameRate = true, .what = "edit decision list",                  \
        .option = "--edl", .keyword = "edl",                                                          \
        .help = "also write clip.edl: the shots as a CMX 3600 edit\ndecision list (cuts and dissolves)")\
    ROW(Otio, .suffix = ".otio", .needsFrameRate = true, .what = "OpenTimelineIO timeline",           \
        .option = "--otio", .keyword = "otio",                                                        \
        .help = "also write clip.otio: the shots as an OpenTimelineIO\ntimeline, scenes as markers")  \
    ROW(Stills, .by = WrittenBy::Pass, .form = NameForm::Numbered, .what = "keyframe stills",         \
        .option = "--save-images", .keyword = "stills", .asked = Asked::FlagOrFolder,                 \
        .takes = Takes::JoinedValue, .group = HelpGroup::Stills, .label = "[=DIR]",                   \
        .help = "also save each shot's three keyframes as pictures\n"                                 \
                "(clip-shot-0007-2-000431.jpg: shot, keyframe, frame)\n"                              \
                "into DIR (made when missing), by default where the\n"                                \
                "other outputs go; --save-images=scenes saves each\n"                                 \
                "scene's keyframes (give the option twice for\n"                                      \
                "scenes into a folder)")                                                              \
    ROW(Clips, .by = WrittenBy::Pass, .form = NameForm::Numbered, .suffix = ".mp4",                   \
        .needsFrameRate = true, .what = "video clips", .option = "--split-video", .keyword = "clips",  \
        .asked = Asked::FlagOrFolder, .takes = Takes::JoinedValue, .group = HelpGroup::Clips,         \
        .label = "[=DIR]",                                                                            \
        .help = "also cut the video into one file per shot with the\n"                                \
                "ffmpeg program (clip-shot-0007.mp4), re-encoded so\n"                                \
                "that each holds exactly the shot's frames, into DIR\n"                               \
                "(made when missing) or where the other outputs go;\n"                                \
                "several clips are cut at once, within --threads")
// clang-format on

#define SHOTSCENE_OUTPUT_VALUE(name, ...) name,
enum class Output { SHOTSCENE_OUTPUTS(SHOTSCENE_OUTPUT_VALUE) };
#undef SHOTSCENE_OUTPUT_VALUE

#define SHOTSCENE_OUTPUT_ROW(name, ...) OutputName{.output = Output::name, __VA_ARGS__},
inline constexpr std::array kOutputNames = {SHOTSCENE_OUTPUTS(SHOTSCENE_OUTPUT_ROW)};
#undef SHOTSCENE_OUTPUT_ROW

// The four files of every run, in the order they are written.
inline constexpr std::array<Output, 4> kListOutputs = {Output::ShotList, Output::ShotSubtitles,
                                                       Output::SceneList, Output::SceneSubtitles};

// A row's index is its Output's value; header-only, so that the scorer
// reads the names without linking the rest of common/.
constexpr const OutputName& outputName(Output output) {
    return kOutputNames[static_cast<std::size_t>(output)];
}

// base + the row's suffix (for a Suffix row).
inline std::string outputPath(const std::string& base, Output output) {
    return base + outputName(output).suffix;
}

// The outputs the library and Python name (the rows with a keyword), in
// the rows' order: the library's Output values count them from 0.
constexpr std::size_t kNamedOutputCount = [] {
    std::size_t n = 0;
    for (const OutputName& row : kOutputNames) n += *row.keyword != '\0';
    return n;
}();
inline constexpr std::array<Output, kNamedOutputCount> kNamedOutputs = [] {
    std::array<Output, kNamedOutputCount> named{};
    std::size_t n = 0;
    for (const OutputName& row : kOutputNames)
        if (*row.keyword != '\0') named[n++] = row.output;
    return named;
}();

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
