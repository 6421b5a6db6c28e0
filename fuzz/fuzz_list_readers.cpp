// libFuzzer target for the readers of the shot list and the scene list: any
// byte string is read by both, as the scene stage would read the files back,
// and the tables they return are checked against what the readers promise.
// Built and run by scripts/fuzz.sh, not by the project's CMake build.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/list_readers.hpp"
#include "scenes/shot_table.hpp"

namespace {

constexpr int kNumbersPerShot = 5;
constexpr int kNumbersPerScene = 7;

// Stops the run with a report libFuzzer records as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

// A reader gives at most one group per number in the text plus the extra
// end group, and a number takes at least one byte, so a table can never
// hold more groups than the input has bytes, plus one.
void checkGroupCount(std::size_t groups, std::size_t inputBytes) {
    require(groups <= inputBytes + 1);
}

// Bit for bit, so that a NaN, were one ever read, still compares equal.
bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

void readShots(const std::string& text) {
    std::istringstream in(text);
    const scenes::ShotTable table = scenes::readShotTable(in);
    checkGroupCount(table.size(), text.size());

    std::istringstream again(text);
    const std::vector<float> numbers = scenes::readNumberGroups(again, kNumbersPerShot);
    require(numbers.size() == table.size() * kNumbersPerShot);

    for (std::size_t i = 0; i < table.size(); ++i) {
        const scenes::ShotEntry& e = table[i];
        const float* want = &numbers[i * kNumbersPerShot];
        int field = 0;
        for (float v : {e.first, e.last, e.key1, e.key2, e.key3}) {
            require(sameBits(v, want[field++]));
            // The scene stage turns every field into a frame number.
            (void)scenes::frameNumber(v);
        }
    }
}

void readScenes(const std::string& text) {
    std::istringstream in(text);
    const std::vector<scenes::SceneSpan> spans = scenes::readSceneList(in);
    checkGroupCount(spans.size(), text.size());

    std::istringstream again(text);
    const std::vector<float> numbers = scenes::readNumberGroups(again, kNumbersPerScene);
    require(numbers.size() == spans.size() * kNumbersPerScene);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        require(sameBits(spans[i].first, numbers[i * kNumbersPerScene]));
        require(sameBits(spans[i].last, numbers[i * kNumbersPerScene + 1]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    readShots(text);
    readScenes(text);
    return 0;
}
