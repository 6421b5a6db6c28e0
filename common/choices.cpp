/*
 * Joins or sorts lists of names, working on its arguments alone.
 */
#include "common/choices.hpp"

#include <algorithm>

namespace shotscene {

std::string spokenChoices(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names take only the last separator: "a or b".
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

std::vector<std::string> alphabetical(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::string barredChoices(const std::vector<std::string>& names) {
    std::string text;
    // Empty text gets no bar, so leading empty names vanish.
    for (const std::string& name : names) text += (text.empty() ? "" : "|") + name;
    return text;
}

}  // namespace shotscene
