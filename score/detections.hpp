#pragma once
// The boundaries a run found, from its shot list or its JSON export.
#include <string>
#include <vector>

#include "score/ground_truth.hpp"

namespace score {

struct Detection {
    int frame = 0;            // last frame of the earlier shot
    Kind kind = Kind::Unknown;  // a shot list does not say
};

// Every shot's last frame but the final shot's. Shot list: lines of
// "first last key1 key2 key3". JSON export: its "shots" with "begins_with".
// Throw std::runtime_error naming `where` on malformed input.
std::vector<Detection> parseShotList(const std::string& text, const std::string& where);
std::vector<Detection> parseAnalysisJson(const std::string& text, const std::string& where);

// Reads `base`_analysis.json when it exists, else `base`_shots.txt; throws
// when neither can be read.
std::vector<Detection> readDetections(const std::string& base);

}  // namespace score
