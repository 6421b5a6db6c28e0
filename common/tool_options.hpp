#pragma once
// shotscene's options, in one table: name, how it takes its value, and its
// help text. The tool parses its command line and prints its help from it;
// the batch runner reads it to pass the tool's options on with their values.
#include <array>
#include <string_view>

namespace shotscene {

enum class Takes {
    Nothing,         // --json
    Value,           // --threads N, --threads=N (and the short name, -o DIR)
    JoinedValue,     // --save-images or --save-images=DIR: a value only after '='
    CsvFileOrJoined, // --stats, --stats FILE.csv or --stats=FILE
};

struct ToolOption {
    std::string_view name;
    std::string_view shortName;  // "" for none
    Takes takes;
    std::string_view label;  // how the help shows it, after the names
    std::string_view help;   // lines of the help text, '\n' between them
};

// The most threads --threads (and the Python module's threads=) takes.
inline constexpr int kMaxThreads = 1024;

inline constexpr std::array<ToolOption, 22> kToolOptions = {{
    {"--output-dir", "-o", Takes::Value, "DIR",
     "write the outputs into DIR (made when missing)\ninstead of next to the video"},
    {"--json", "", Takes::Nothing, "", "also write clip_analysis.json: video, shots, scenes"},
    {"--csv", "", Takes::Nothing, "", "also write clip_shots.csv and clip_scenes.csv"},
    {"--report", "", Takes::Nothing, "",
     "also write clip_report.html: the shots by scene,\n"
     "each playable from the video, and every decision"},
    {"--edl", "", Takes::Nothing, "",
     "also write clip.edl: the shots as a CMX 3600 edit\ndecision list (cuts and dissolves)"},
    {"--otio", "", Takes::Nothing, "",
     "also write clip.otio: the shots as an OpenTimelineIO\ntimeline, scenes as markers"},
    {"--save-images", "", Takes::JoinedValue, "[=DIR]",
     "also save each shot's three keyframes as pictures\n"
     "(clip-shot-0007-2-000431.jpg: shot, keyframe, frame)\n"
     "into DIR (made when missing), by default where the\n"
     "other outputs go; --save-images=scenes saves each\n"
     "scene's keyframes (give the option twice for\n"
     "scenes into a folder)"},
    {"--image-format", "", Takes::Value, "jpg|png|webp", "picture format of --save-images (default jpg)"},
    {"--image-width", "", Takes::Value, "N",
     "scale the pictures to N pixels wide (default: the\nvideo's display width)"},
    {"--split-video", "", Takes::JoinedValue, "[=DIR]",
     "also cut the video into one file per shot with the\n"
     "ffmpeg program (clip-shot-0007.mp4), re-encoded so\n"
     "that each holds exactly the shot's frames, into DIR\n"
     "(made when missing) or where the other outputs go;\n"
     "several clips are cut at once, within --threads"},
    {"--split-by", "", Takes::Value, "shots|scenes", "one file per shot (default) or per scene"},
    {"--copy", "", Takes::Nothing, "",
     "stream copy instead: fast, but a file can only start\nat a key frame, at or before the shot's first "
     "frame"},
    {"--stats", "", Takes::CsvFileOrJoined, "[FILE]",
     "also write one row per frame to FILE (default\n"
     "clip_stats.csv): similarity, moving average, and\n"
     "what was decided there and why; FILE is taken\n"
     "when it ends in .csv and is not the last argument\n"
     "(or give --stats=FILE); an existing file is only\n"
     "replaced when it is a CSV file"},
    {"--quiet", "", Takes::Nothing, "",
     "no progress line and no summary line (both are\nonly shown on a terminal)"},
    {"--device", "", Takes::Value, "cpu|auto|opencl|cuda",
     "where frame descriptors are computed (default cpu,\n"
     "the same lists on every machine; auto: an OpenCL\n"
     "graphics processor if there is one, else the CPU)"},
    {"--method", "", Takes::Value, "similarity|extended",
     "how shot boundaries are found. similarity (the\n"
     "default, its files the same as ever): cuts where\n"
     "consecutive frames stop matching, fades and\n"
     "dissolves in the valleys of the smoothed\n"
     "similarity. extended: the more accurate, for a few\n"
     "per cent more time; it adds cuts in quick\n"
     "succession, wipes, slides, long and plain-field\n"
     "fades, and drops false cuts on camera flashes"},
    {"--scene-method", "", Takes::Value, "voting|sequential",
     "how shots are grouped into scenes. voting (the\n"
     "default; its files the same as ever): trials that\n"
     "link similar shots close in time. sequential (the\n"
     "default of --method extended): the least-cost cut\n"
     "into runs of shots alike in colour, so a setting\n"
     "that returns after another is a scene again; each\n"
     "scene start gets a confidence"},
    {"--threads", "", Takes::Value, "N",
     "threads for the decoder and the workers together\n"
     "(default: the cores this process may use); 1 runs\n"
     "everything in sequence; the results are the same\n"
     "for every N"},
    {"--timings", "", Takes::Nothing, "",
     "print each stage's wall time, the processor time\nand the peak memory to standard error"},
    {"--help", "-h", Takes::Nothing, "", "show this help"},
    {"--version", "", Takes::Nothing, "", "show the version"},
    {"--", "", Takes::Nothing, "", "what follows is the video, even if it starts with '-'"},
}};

// The row named `name` (long or short name), or null.
constexpr const ToolOption* findToolOption(std::string_view name) {
    for (const ToolOption& option : kToolOptions)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

}  // namespace shotscene
