#pragma once
// shotscene's options, in one table: name, how it takes its value, and its
// help text. The tool parses its command line and prints its help from it;
// the batch runner reads it to pass the tool's options on with their values.
// The outputs' options come from their rows (common/output_names.hpp),
// placed by their help group among the others.
#include <array>
#include <cstddef>
#include <string_view>

#include "common/option_form.hpp"
#include "common/output_names.hpp"

namespace shotscene {

struct ToolOption {
    std::string_view name;
    std::string_view shortName;  // "" for none
    Takes takes = Takes::Nothing;
    std::string_view label;  // how the help shows it, after the names
    std::string_view help;   // lines of the help text, '\n' between them
    HelpGroup group = HelpGroup::Running;
};

// The most threads --threads (and the Python module's threads=) takes.
inline constexpr int kMaxThreads = 1024;

// The options beside the outputs' own.
inline constexpr std::array kOtherOptions = {
    ToolOption{"--output-dir", "-o", Takes::Value, "DIR",
               "write the outputs into DIR (made when missing)\ninstead of next to the video",
               HelpGroup::Where},
    ToolOption{"--image-format", "", Takes::Value, "jpg|png|webp",
               "picture format of --save-images (default jpg)", HelpGroup::Stills},
    ToolOption{"--image-width", "", Takes::Value, "N",
               "scale the pictures to N pixels wide (default: the\nvideo's display width)",
               HelpGroup::Stills},
    ToolOption{"--split-by", "", Takes::Value, "shots|scenes", "one file per shot (default) or per scene",
               HelpGroup::Clips},
    ToolOption{
        "--copy", "", Takes::Nothing, "",
        "stream copy instead: fast, but a file can only start\nat a key frame, at or before the shot's first "
        "frame",
        HelpGroup::Clips},
    ToolOption{"--quiet", "", Takes::Nothing, "",
               "no progress line and no summary line (both are\nonly shown on a terminal)",
               HelpGroup::Running},
    ToolOption{"--device", "", Takes::Value, "cpu|auto|opencl|cuda",
               "where frame descriptors are computed (default cpu,\n"
               "the same lists on every machine; auto: an OpenCL\n"
               "graphics processor if there is one, else the CPU)",
               HelpGroup::Running},
    ToolOption{"--method", "", Takes::Value, "similarity|extended",
               "how shot boundaries are found. similarity (the\n"
               "default, its files the same as ever): cuts where\n"
               "consecutive frames stop matching, fades and\n"
               "dissolves in the valleys of the smoothed\n"
               "similarity. extended: the more accurate, for a few\n"
               "per cent more time; it adds cuts in quick\n"
               "succession, wipes, slides, long and plain-field\n"
               "fades, and drops false cuts on camera flashes",
               HelpGroup::Running},
    ToolOption{"--scene-method", "", Takes::Value, "voting|sequential",
               "how shots are grouped into scenes. voting (the\n"
               "default; its files the same as ever): trials that\n"
               "link similar shots close in time. sequential (the\n"
               "default of --method extended): the least-cost cut\n"
               "into runs of shots alike in colour, so a setting\n"
               "that returns after another is a scene again; each\n"
               "scene start gets a confidence",
               HelpGroup::Running},
    ToolOption{"--threads", "", Takes::Value, "N",
               "threads for the decoder and the workers together\n"
               "(default: the cores this process may use); 1 runs\n"
               "everything in sequence; the results are the same\n"
               "for every N",
               HelpGroup::Running},
    ToolOption{"--timings", "", Takes::Nothing, "",
               "print each stage's wall time, the processor time\nand the peak memory to standard error",
               HelpGroup::Running},
    ToolOption{"--help", "-h", Takes::Nothing, "", "show this help", HelpGroup::Running},
    ToolOption{"--version", "", Takes::Nothing, "", "show the version", HelpGroup::Running},
    ToolOption{"--", "", Takes::Nothing, "", "what follows is the video, even if it starts with '-'",
               HelpGroup::Running},
};

// Every option, in the order the help shows them: by group, and within a
// group the outputs' options first.
inline constexpr auto kToolOptions = [] {
    constexpr auto ownsOption = [](const OutputName& row) { return *row.help != '\0'; };
    constexpr std::size_t outputOptions = [ownsOption] {
        std::size_t n = 0;
        for (const OutputName& row : kOutputNames) n += ownsOption(row);
        return n;
    }();
    std::array<ToolOption, kOtherOptions.size() + outputOptions> all{};
    std::size_t n = 0;
    for (int g = 0; g <= static_cast<int>(HelpGroup::Running); ++g) {
        const auto group = static_cast<HelpGroup>(g);
        for (const OutputName& row : kOutputNames)
            if (ownsOption(row) && row.group == group)
                all[n++] = {row.option, "", row.takes, row.label, row.help, group};
        for (const ToolOption& option : kOtherOptions)
            if (option.group == group) all[n++] = option;
    }
    return all;
}();

// The row named `name` (long or short name), or null.
constexpr const ToolOption* findToolOption(std::string_view name) {
    for (const ToolOption& option : kToolOptions)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

}  // namespace shotscene
