#pragma once

#include <string>
#include <vector>

namespace quillon::service {

// A string of command-line arguments split as the installer hands them to a
// program: at runs of blanks (spaces and tabs); a part in double quotes
// belongs to one argument, blanks included, and loses its quotes ("" is an
// empty argument; a quote left open runs to the end). No other character
// means anything: no variables, wildcards, redirections or separators.
std::vector<std::string> splitCommandArguments(const std::string& text);

}  // namespace quillon::service
