#pragma once
// How an option of shotscene takes its value, and where its help shows it:
// read by the option table (common/tool_options.hpp) and by the outputs'
// table (common/output_names.hpp), whose options it holds.

namespace shotscene {

enum class Takes {
    Nothing,          // --json
    Value,            // --threads N, --threads=N (and the short name, -o DIR)
    JoinedValue,      // --save-images or --save-images=DIR: a value only after '='
    CsvFileOrJoined,  // --stats, --stats FILE.csv or --stats=FILE
};

// The help lists the groups in this order; within a group, the outputs'
// options come first (in the outputs' order), then the group's other
// options (in their table's order).
enum class HelpGroup {
    Where,    // -o
    Files,    // --json ... --otio: files beside the lists
    Stills,   // --save-images and the pictures' options
    Clips,    // --split-video and how it cuts
    Frames,   // --stats
    Running,  // how the analysis runs, and the rest
};

}  // namespace shotscene
