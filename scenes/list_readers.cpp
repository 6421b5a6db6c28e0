/*
 * Reads whitespace-separated numbers as floats and cuts them into fixed-size records. Both stream
 * readers take their numbers from readNumberGroups, each with its own group size, and the path
 * overloads empty their output, open the file and pass the stream on.
 */
#include "scenes/list_readers.hpp"

#include <fstream>

namespace scenes {
namespace {

constexpr int kNumbersPerShot = 5;
constexpr int kNumbersPerScene = 7;

}  // namespace

std::vector<float> readNumberGroups(std::istream& in, int groupSize) {
    std::vector<float> values;
    // A group size of 0 would extract nothing, so the loop below would never reach the end of the
    // stream.
    if (groupSize <= 0) return values;
    std::vector<float> group(groupSize);
    float held = 0.0f;
    bool anyRead = false;
    while (!in.eof()) {
        for (int field = 0; field < groupSize; ++field) {
            float value = 0.0f;
            if (in >> value) {
                held = value;
                anyRead = true;
            } else if (!in.eof() || !anyRead) {
                return values;
            }
            // Stores held, not value, because a failed extraction leaves no number in value. "1 2
            // 3" without a line feed, read in groups of five, gives 1 2 3 3 3.
            group[field] = held;
        }
        values.insert(values.end(), group.begin(), group.end());
    }
    return values;
}

ShotTable readShotTable(std::istream& in) {
    const std::vector<float> values = readNumberGroups(in, kNumbersPerShot);
    // Only whole groups are returned, so the division leaves no remainder.
    ShotTable table(values.size() / kNumbersPerShot);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float* v = &values[i * kNumbersPerShot];
        table[i] = ShotEntry{v[0], v[1], v[2], v[3], v[4]};
    }
    return table;
}

bool readShotTable(const std::string& path, ShotTable& table) {
    table.clear();
    std::ifstream in(path);
    if (!in.is_open()) return false;
    table = readShotTable(in);
    return true;
}

std::vector<SceneSpan> readSceneList(std::istream& in) {
    const std::vector<float> values = readNumberGroups(in, kNumbersPerScene);
    std::vector<SceneSpan> spans(values.size() / kNumbersPerScene);
    for (std::size_t i = 0; i < spans.size(); ++i)
        spans[i] = SceneSpan{values[i * kNumbersPerScene], values[i * kNumbersPerScene + 1]};
    return spans;
}

bool readSceneList(const std::string& path, std::vector<SceneSpan>& spans) {
    spans.clear();
    std::ifstream in(path);
    if (!in.is_open()) return false;
    spans = readSceneList(in);
    return true;
}

}  // namespace scenes
