#pragma once
#include <string>

namespace shotscene {

// One CSV field, for every CSV the tools write: the bytes as they are, quoted
// (RFC 4180) when they hold a comma, a quote or a line break, and a leading '
// before a text that a spreadsheet would take for a formula (one starting
// with = + - @, a tab or a return).
std::string csvField(const std::string& text);

}  // namespace shotscene
