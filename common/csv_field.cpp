#include "common/csv_field.hpp"

#include <cstring>

namespace shotscene {

std::string csvField(const std::string& given) {
    // What spreadsheets take for the start of a formula.
    constexpr const char kFormulaStarts[] = "=+-@\t\r";
    const bool formula = !given.empty() && std::strchr(kFormulaStarts, given[0]) != nullptr;
    const std::string text = formula ? "'" + given : given;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace shotscene
