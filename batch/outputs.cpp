/*
 * Predicts which files a run will write, from its options and its shot and scene lists, without
 * looking at the disk. Options go through normaliseOptions first, because outputChoice recognises
 * values only in the joined --name=value form. The resulting OutputChoice is then read by
 * expectedOutputs for the full file list, and by sharedFile and sharedFolders for the places that
 * do not depend on a video's output base.
 */
#include "batch/outputs.hpp"

#include <algorithm>
#include <sstream>

#include "common/output_names.hpp"
#include "common/tool_options.hpp"


namespace batch {
namespace {

// Options whose value is the next argument when not given as --name=value.
std::string valueOf(const std::string& option, const std::string& name) {
    // The "=" is part of the prefix, so a longer option that merely starts with the same name does
    // not match. An absent value and an empty one both give "".
    const std::string prefix = name + "=";
    return option.rfind(prefix, 0) == 0 ? option.substr(prefix.size()) : "";
}

// Rows may differ in length. Reading a line stops at its first field that is not a number, and
// lines that yield no numbers are dropped, so row indexes count only lines with data.
std::vector<std::vector<long long>> numberRows(const std::string& text) {
    std::vector<std::vector<long long>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<long long> row;
        // The lists hold whole numbers; a value read back as float is truncated.
        for (double value = 0; fields >> value;) row.push_back(static_cast<long long>(value));
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A chosen folder replaces the base's own folder: "stills" with base "out/a" gives "stills/a", and
// without a folder the prefix stays "out/a".
std::string prefixIn(const std::string& dir, const std::string& base) {
    return dir.empty() ? base : dir + "/" + fileNameOf(base);
}

}  // namespace

bool takesValue(const std::string& option) {
    const shotscene::ToolOption* tool = shotscene::findToolOption(option);
    return tool != nullptr && tool->takes == shotscene::Takes::Value;
}

// Gives equal lists for the same options written in a different order or form: "--stats" followed
// by "s.csv" becomes "--stats=s.csv", just as if it had been joined from the start.
std::vector<std::string> normaliseOptions(const std::vector<std::string>& options) {
    std::vector<std::string> normal;
    for (std::size_t i = 0; i < options.size(); ++i) {
        std::string option = options[i];
        // --stats takes a following file name that is no option.
        const bool valueNext = i + 1 < options.size() &&
                               (takesValue(option) || (option == "--stats" && options[i + 1].rfind("-", 0) != 0));
        // Advancing i consumes the value, so it is not taken for an option of its own on the next
        // pass.
        if (valueNext) option += "=" + options[++i];
        // Done after joining, so both ways of giving the value are covered.
        if (option == "--image-format=jpeg") option = "--image-format=jpg";
        normal.push_back(option);
    }
    std::sort(normal.begin(), normal.end());
    return normal;
}

OutputChoice outputChoice(const std::vector<std::string>& toolOptions) {
    OutputChoice choice;
    for (const shotscene::OutputName& output : shotscene::kOutputNames) {
        if (output.form != shotscene::NameForm::Suffix) continue;
        const std::string option = output.option;
        // An output with an empty option name is written on every run; the others need their exact
        // option in the list.
        const bool asked = option.empty() || std::find(toolOptions.begin(), toolOptions.end(), option) != toolOptions.end();
        if (asked) choice.suffixes.push_back(output.suffix);
    }
    for (const std::string& option : toolOptions) {
        if (option.rfind("--stats=", 0) == 0) choice.statsFile = valueOf(option, "--stats");
        if (option == "--save-images") choice.stills = true;
        if (option.rfind("--save-images=", 0) == 0) {
            choice.stills = true;
            const std::string value = valueOf(option, "--save-images");
            // One option carries two kinds of value: "scenes" or "shots" selects the rows, and
            // anything else is a folder. Given both ways, as with "scenes" and "pics", the two
            // settings combine.
            if (value == "scenes" || value == "shots")
                choice.stillsOfScenes = value == "scenes";
            else
                choice.stillsDir = value;
        }
        if (option.rfind("--image-format=", 0) == 0) choice.imageFormat = valueOf(option, "--image-format");
        if (option == "--split-video") choice.clips = true;
        if (option.rfind("--split-video=", 0) == 0) {
            choice.clips = true;
            choice.clipsDir = valueOf(option, "--split-video");
        }
        if (option == "--split-by=scenes") choice.clipsOfScenes = true;
    }
    return choice;
}

std::vector<std::string> expectedOutputs(const OutputChoice& choice, const std::string& base,
                                         const std::string& shotList, const std::string& sceneList) {
    std::vector<std::string> files;
    for (const std::string& suffix : choice.suffixes) files.push_back(base + suffix);
    if (!choice.statsFile.empty()) files.push_back(choice.statsFile);
    // The lists matter only for stills and clips, so without these they are not parsed.
    if (!choice.stills && !choice.clips) return files;
    // Shots: first last key1 key2 key3; scenes: first last and five keyframes
    // (0 where a short scene has fewer).
    const auto shots = numberRows(shotList);
    const auto scenes = numberRows(sceneList);
    long long frameCount = 0;
    // Finds the largest last-frame number, which sets the digits in still names. It comes from the
    // shots even when the stills are of scenes.
    for (const auto& shot : shots) frameCount = std::max(frameCount, shot.size() > 1 ? shot[1] : 0);
    using shotscene::digitCount;
    if (choice.stills) {
        const auto& rows = choice.stillsOfScenes ? scenes : shots;
        const std::string prefix = prefixIn(choice.stillsDir, base);
        // Numbers are padded to a common minimum width that grows with the count: 1200 rows need
        // at least 4 digits. A different width would predict names that do not match the files.
        const int numberWidth = std::max(shotscene::kNumberDigits, digitCount(static_cast<long long>(rows.size())));
        const int frameWidth = std::max(shotscene::kFrameDigits, digitCount(frameCount));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            int k = 0;
            for (std::size_t column = 2; column < rows[i].size(); ++column) {
                // Skipped keyframes do not advance k, so stills are numbered without gaps: a scene
                // row "1 40 8 30 0 0 0" gives still 1 at frame 8 and still 2 at frame 30.
                if (rows[i][column] == 0) continue;
                files.push_back(shotscene::stillPath(prefix, choice.stillsOfScenes, static_cast<long long>(i) + 1,
                                                     numberWidth, ++k, rows[i][column], frameWidth,
                                                     choice.imageFormat));
            }
        }
    }
    if (choice.clips) {
        // There is one clip per row, and the choice between scenes and shots is independent of the
        // one made for stills.
        const std::size_t count = (choice.clipsOfScenes ? scenes : shots).size();
        const std::string prefix = prefixIn(choice.clipsDir, base);
        const int width = std::max(shotscene::kNumberDigits, digitCount(static_cast<long long>(count)));
        for (std::size_t i = 0; i < count; ++i)
            files.push_back(shotscene::clipPath(prefix, choice.clipsOfScenes, static_cast<long long>(i) + 1, width));
    }
    return files;
}

// This path is used as given, without the output base, so videos run with the same options name
// the same file. It is empty when no statistics file was named.
std::string sharedFile(const OutputChoice& choice) { return choice.statsFile; }

// Stills or clips without a folder of their own go beside the output base and are not listed. A
// folder used for both appears twice.
std::vector<std::string> sharedFolders(const OutputChoice& choice) {
    std::vector<std::string> folders;
    if (choice.stills && !choice.stillsDir.empty()) folders.push_back(choice.stillsDir);
    if (choice.clips && !choice.clipsDir.empty()) folders.push_back(choice.clipsDir);
    return folders;
}

}  // namespace batch
