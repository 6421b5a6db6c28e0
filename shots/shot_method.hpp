#pragma once
// The ways shot boundaries are found, in one table: the option, its
// messages, the outputs that name the method and the Python module read it.
#include <optional>
#include <string>
#include <vector>

namespace shots {

// How boundaries are found. Similarity: cuts from frame-to-frame similarity
// and verified valleys of its moving average. Extended: the same, plus the
// evidence of shots/extended/ (cuts in quick succession, wipes and slides,
// long and plain-field fades) and without cuts on camera flashes.
enum class Method { Similarity, Extended };

struct MethodName {
    Method method;
    const char* name;  // as --method takes it
};

// In the order the help lists them, the default first.
inline constexpr MethodName kMethods[] = {
    {Method::Similarity, "similarity"},
    {Method::Extended, "extended"},
};

// The name of a method ("" for one the table lacks).
const char* methodName(Method method);
// The method of a name; nothing for a name the table lacks.
std::optional<Method> methodNamed(const std::string& name);
// Every name, in the table's order.
std::vector<std::string> methodNames();

}  // namespace shots
