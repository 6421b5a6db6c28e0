#pragma once
#include <istream>
#include <string>
#include <vector>

#include "scenes/shot_table.hpp"

namespace scenes {

// Reads groups of groupSize numbers with formatted float extraction until the
// stream reaches its end, and returns them one group after another.
//
// Every extraction goes through one holding value. An extraction that fails
// at the end of the file fills its field with the last number read, so the
// group in progress is still completed: after a final line feed, the last
// pass meets the end at once and gives one extra group whose fields all equal
// the last number of the file. Input with no number at all gives no group.
// A failed extraction before the end (text that is not a number) ends the
// reading there, without the group in progress.
std::vector<float> readNumberGroups(std::istream& in, int groupSize);

// The shot list: five numbers per record. k lines that end in a line feed
// give k + 1 records, the last being the extra end record; without the final
// line feed they give k.
ShotTable readShotTable(std::istream& in);
// False when the file cannot be opened (table is then empty).
bool readShotTable(const std::string& path, ShotTable& table);

// The scene list: seven numbers per line, of which the first two (first and
// last frame) are kept. Its last line ends without a line break, so j lines
// give j spans.
std::vector<SceneSpan> readSceneList(std::istream& in);
bool readSceneList(const std::string& path, std::vector<SceneSpan>& spans);

}  // namespace scenes
