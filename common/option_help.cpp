/*
 * Lays out one option's help: the names wait in a buffer that goes out beside a help line and is
 * then emptied, so later lines start with padding alone.
 */
#include "common/option_help.hpp"

#include <algorithm>
#include <string>

namespace shotscene {
namespace {

// The help's column of option names.
constexpr std::size_t kNameColumn = 26;
constexpr std::string_view kIndent = "  ";

}  // namespace

void writeOptionHelp(std::ostream& out, std::string_view shortName, std::string_view name,
                     std::string_view label, std::string_view help) {
    std::string names(kIndent);
    if (!shortName.empty()) {
        names.append(shortName);
        names.append(", ");
    }
    names.append(name);
    if (!label.empty() && label.rfind("[=", 0) != 0) names.push_back(' ');
    names.append(label);
    // One space must follow the names: 25 characters still fit the column, 26 do not.
    if (names.size() + 1 > kNameColumn) {
        out << names << "\n";
        names.clear();
    }
    while (!help.empty()) {
        const std::size_t end = std::min(help.find('\n'), help.size());
        std::string_view line = help.substr(0, end);
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            names.assign(kIndent);
            names.append(line.substr(0, tab));
            line.remove_prefix(tab + 1);
        }
        // Tabbed names too wide for the column stay on this line, one space before the text.
        names.resize(std::max(kNameColumn, names.size() + 1), ' ');
        out << names << line << "\n";
        names.clear();
        // The last line may have no '\n' to skip.
        help.remove_prefix(std::min(end + 1, help.size()));
    }
}

}  // namespace shotscene
