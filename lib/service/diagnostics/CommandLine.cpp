/*
 * Recognises a chat line that asks for a command and cuts it into tokens, the first of which
 * Diagnostics looks up as the command's name.
 */
#include "service/diagnostics/CommandLine.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/tokenizer.hpp>

namespace quillon::service::diagnostics {

bool isCommandLine(const std::string& line) { return line.rfind(kCommandPrefix, 0) == 0; }

std::vector<std::string> commandTokens(const std::string& line) {
    if (!isCommandLine(line)) {
        return {};
    }
    // sizeof counts the closing null, so 7 - 1 = 6 characters are cut off for "/diag ".
    const std::string rest = line.substr(sizeof(kCommandPrefix) - 1);
    // The separator drops empty tokens, so leading, trailing and repeated
    // spaces make none.
    const boost::tokenizer<boost::char_separator<char>> words(rest, boost::char_separator<char>(" "));
    std::vector<std::string> tokens;
    for (const std::string& word : words) {
        tokens.push_back(boost::algorithm::trim_copy(word));
    }
    return tokens;
}

}  // namespace quillon::service::diagnostics
