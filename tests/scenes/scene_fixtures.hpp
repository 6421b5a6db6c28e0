#pragma once
// Shot tables and keyframe histograms for the scene stage's tests.
#include <string>
#include <vector>

#include "keyframes/keyframe_histograms.hpp"
#include "scenes/shot_table.hpp"

namespace scene_fixtures {

// A histogram with 1 in one hue bin (0 to 47): any two different ones lie
// sqrt(2) apart, beyond every link threshold, and each lies 1 from the
// all-zero histogram.
inline keyframes::KeyframeHsv oneHot(int bin) {
    keyframes::KeyframeHsv h{};
    h[bin] = 1.0f;
    return h;
}

// Shots of `frames` frames each from frame 1 on, keyframes placed as the
// shot list does (first + q, 2q, 3q with q = (frames - 1) / 4), followed by
// the end record that the shot list's final line feed gives.
inline scenes::ShotTable evenShots(int shots, int frames) {
    scenes::ShotTable table;
    for (int k = 0; k < shots; ++k) {
        const float first = static_cast<float>(k * frames + 1);
        const float q = static_cast<float>((frames - 1) / 4);
        table.push_back({first, first + frames - 1, first + q, first + 2 * q, first + 3 * q});
    }
    const float key3 = table.back().key3;
    table.push_back({key3, key3, key3, key3, key3});
    return table;
}

// The shot list text of the table's real shots (all records but the last).
inline std::string shotListText(const scenes::ShotTable& table) {
    std::string text;
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        const scenes::ShotEntry& s = table[i];
        for (float v : {s.first, s.last, s.key1, s.key2, s.key3})
            text += std::to_string(static_cast<int>(v)) + ' ';
        text.back() = '\n';
    }
    return text;
}

}  // namespace scene_fixtures
