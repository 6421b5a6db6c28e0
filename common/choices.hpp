#pragma once
// How the values an option takes are listed, from the table that names them.
#include <string>
#include <vector>

namespace shotscene {

// "a, b or c": in messages, in the order given.
std::string spokenChoices(const std::vector<std::string>& names);
// The names in alphabetical order, as the device messages list them.
std::vector<std::string> alphabetical(std::vector<std::string> names);
// "a|b|c": in the help, in the table's order.
std::string barredChoices(const std::vector<std::string>& names);

}  // namespace shotscene
