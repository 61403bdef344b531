/*
 * Splits the text in one pass, gathering one argument at a time; a double quote only toggles
 * whether blanks separate, so `a" b"c` gives `a bc`.
 */
#include "service/installer/CommandArguments.h"

namespace quillon::service {

std::vector<std::string> splitCommandArguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // An empty `current` cannot tell "" from no argument; this flag can.
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An argument that runs to the text's end met no blank to store it.
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

}  // namespace quillon::service
