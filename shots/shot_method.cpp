/*
 * Looks methods and names up by scanning kMethods, so a new row there needs no change here.
 */
#include "shots/shot_method.hpp"

namespace shots {

const char* methodName(Method method) {
    for (const MethodName& row : kMethods)
        if (row.method == method) return row.name;
    // Empty rather than null, so it still prints.
    return "";
}

// The match is exact, case included: "Extended" finds nothing.
std::optional<Method> methodNamed(const std::string& name) {
    for (const MethodName& row : kMethods)
        if (name == row.name) return row.method;
    return std::nullopt;
}

std::vector<std::string> methodNames() {
    std::vector<std::string> names;
    for (const MethodName& row : kMethods) names.emplace_back(row.name);
    return names;
}

}  // namespace shots
