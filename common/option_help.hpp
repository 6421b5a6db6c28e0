#pragma once
// The help text of an option table: each option's names in a column of
// their own, its help lines beside them. shotscene and shotscene-batch print
// their --help (and so their man pages, which help2man reads from it) so.
#include <ostream>
#include <string_view>

namespace shotscene {

// Writes "  -o, --output-dir DIR" and the lines of `help` ('\n' between
// them) beside it; names too wide for the column get a line of their own. A
// label starting "[=" is joined to the name ("--stats[=FILE]"). A help line
// "NAMES\tTEXT" shows NAMES in the column: another form of the option
// ("--timeout Nx").
void writeOptionHelp(std::ostream& out, std::string_view shortName, std::string_view name,
                     std::string_view label, std::string_view help);

}  // namespace shotscene
