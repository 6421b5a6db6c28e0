#pragma once
#include <string>

namespace shotscene {

// "1 video", "3 videos": a count and its noun, plural unless it is one.
inline std::string counted(long long n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace shotscene
