#pragma once

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillon::service::diagnostics {

// What begins every chat line that asks for a command, exactly.
constexpr const char kCommandPrefix[] = "/diag ";

bool isCommandLine(const std::string& line);

// The tokens of the text after the prefix (none for a line without it): split at spaces only, a run of
// spaces giving no empty token; then every token trimmed of white space, so
// that a token of tabs alone stays as an empty one.
std::vector<std::string> commandTokens(const std::string& line);

// The whole token as a decimal number, with an optional sign; nothing for
// any other text or a number out of the type's range. An unsigned type takes
// a leading minus modulo its width ("-1" is its largest value).
template <typename Number>
std::optional<Number> parseNumber(const std::string& token) {
    Number value{};
    if (!boost::conversion::try_lexical_convert(token, value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quillon::service::diagnostics
