/*
 * Builds one CSV field in two steps, the formula guard first and the quoting second.
 */
#include "common/csv_field.hpp"

#include <cstring>

namespace shotscene {

std::string csvField(const std::string& text) {
    // What spreadsheets take for the start of a formula.
    constexpr const char kFormulaStarts[] = "=+-@\t\r";
    const bool formula = !text.empty() && std::strchr(kFormulaStarts, text[0]) != nullptr;
    std::string guarded = formula ? "'" + text : text;
    // The apostrophe is already in front, so it ends up inside the quotes: =1,2 becomes "'=1,2".
    if (guarded.find_first_of(",\"\r\n") == std::string::npos) return guarded;
    std::string quoted = "\"";
    for (char c : guarded) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace shotscene
