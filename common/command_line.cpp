#include "common/command_line.hpp"

#include <algorithm>

namespace shotscene {

bool takeValue(const std::string& arg, const std::string& name, const char* shortName, int argc,
               char** argv, int& i, std::string& value, bool& missing) {
    if (arg == name || (shortName != nullptr && arg == shortName)) {
        missing = i + 1 >= argc;
        if (!missing) value = argv[++i];
        return true;
    }
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        missing = false;
        return true;
    }
    return false;
}

namespace {

// Letters changed, added, left out or swapped with the next to turn a into
// b (the optimal string alignment distance).
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string withoutDashes(const std::string& name) {
    return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// A start this long or longer is taken for a shortened name.
constexpr std::size_t kMinPrefix = 3;

}  // namespace

std::string closestName(const std::string& word, const std::vector<std::string>& names) {
    const std::string typed = withoutDashes(word.substr(0, word.find('=')));
    if (typed.empty()) return "";
    std::string best;
    std::size_t bestDistance = 0;
    std::vector<std::string> startingWith;
    for (const std::string& name : names) {
        const std::string bare = withoutDashes(name);
        if (typed.size() >= kMinPrefix && bare.rfind(typed, 0) == 0) startingWith.push_back(name);
        const std::size_t distance = editDistance(typed, bare);
        if (best.empty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    if (startingWith.size() == 1) return startingWith.front();
    // A slip of one letter in three at most: "--jsn" is --json, "--foo" is
    // nothing.
    if (bestDistance > 0 && 3 * bestDistance <= typed.size()) return best;
    return "";
}

}  // namespace shotscene
