/*
 * Converts a HandlerOptions to an argument vector and back, with one set of prefix constants
 * serving both directions so they can't drift apart. The builder omits options that still hold
 * their "not set" value, and the parser starts from a default HandlerOptions, so an omitted option
 * comes back as its default. Parsing stops at the first malformed option, which leaves the output
 * partly filled; callers must use it only after a true result.
 */
#include "crashpad/client/HandlerOptions.h"

#include <charconv>

namespace crashpad::internal {

namespace {

const std::string kDatabase = "--database=";
const std::string kMetricsDir = "--metrics-dir=";
const std::string kUrlFd = "--url-fd=";
const std::string kAnnotation = "--annotation=";
const std::string kClientPid = "--client-pid=";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The whole text has to be one number: from_chars stops at the first character it can't use, so
// "3x" leaves parsed.ptr short of last and fails. "-1" converts but is refused by the sign check,
// and an overflow shows up in parsed.ec.
template <typename Number>
bool parseNumber(const std::string& text, Number* value) {
    const char* last = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), last, *value);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == last && *value >= 0;
}

}  // namespace

std::vector<std::string> handlerCommandLine(const std::string& program, const HandlerOptions& options) {
    std::vector<std::string> line{program, kDatabase + options.database};
    if (!options.metricsDir.empty()) {
        line.push_back(kMetricsDir + options.metricsDir);
    }
    if (options.urlDescriptor >= 0) {
        line.push_back(kUrlFd + std::to_string(options.urlDescriptor));
    }
    for (const auto& [key, value] : options.annotations) {
        // A key must not be empty or hold "=", because the parser splits at the first one. A value
        // may hold it: key "a" with value "b=c" becomes "--annotation=a=b=c" and is read back
        // unchanged.
        line.push_back(kAnnotation + key + "=" + value);
    }
    if (options.clientPid > 0) {
        line.push_back(kClientPid + std::to_string(options.clientPid));
    }
    line.insert(line.end(), options.extraArguments.begin(), options.extraArguments.end());
    return line;
}

bool parseHandlerCommandLine(int argc, const char* const* argv, HandlerOptions* options,
                             std::string* error) {
    *options = HandlerOptions();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (startsWith(argument, kDatabase)) {
            options->database = argument.substr(kDatabase.size());
        } else if (startsWith(argument, kMetricsDir)) {
            options->metricsDir = argument.substr(kMetricsDir.size());
        } else if (startsWith(argument, kUrlFd)) {
            if (!parseNumber(argument.substr(kUrlFd.size()), &options->urlDescriptor)) {
                *error = "malformed " + argument;
                return false;
            }
        } else if (startsWith(argument, kAnnotation)) {
            const std::string pair = argument.substr(kAnnotation.size());
            const auto equals = pair.find('=');
            // Position 0 means an empty key. An empty value passes, so "k=" stores "" under "k",
            // and a repeated key keeps its last value.
            if (equals == std::string::npos || equals == 0) {
                *error = "malformed " + argument;
                return false;
            }
            options->annotations[pair.substr(0, equals)] = pair.substr(equals + 1);
        } else if (startsWith(argument, kClientPid)) {
            // Zero is refused although it parses, since a clientPid of 0 already means that there
            // is no client to wait for.
            if (!parseNumber(argument.substr(kClientPid.size()), &options->clientPid) ||
                options->clientPid == 0) {
                *error = "malformed " + argument;
                return false;
            }
        } else {
            options->extraArguments.push_back(argument);
        }
    }
    if (options->database.empty()) {
        *error = "no --database";
        return false;
    }
    return true;
}

}  // namespace crashpad::internal
