/*
 * Finds the launchd label of the current process by running "launchctl list" and looking for its
 * own process id in the tab-separated output. Failures to start the tool or to get output are
 * logged; a process that is simply not listed yields an empty label without a warning.
 */
#include "common/launchd/ILaunchCtl.h"

#include "common/launchd/LaunchctlTool.h"
#include "common/logging/ILogger.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <unistd.h>

namespace common {

namespace {

// Keeps empty fields, including a last one that getline would drop: "7<tab>0<tab>" gives "7", "0"
// and "". Empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

}  // namespace

std::string ILaunchCtl::getActualDaemonLabel() {
    const auto logger = ILogger::create("getActualDaemonLabel");
    const long pid = static_cast<long>(::getpid());
    const auto listed = launchd::runLaunchctl({"list"});
    if (listed.startError != 0) {
        logger->warning("NSTask failed with error: %s", std::strerror(listed.startError));
        return {};
    }
    if (listed.output.empty()) {
        logger->warning("Cannot read from filehandle");
        return {};
    }
    const std::vector<std::string> lines = split(listed.output, '\n');
    // The first line is launchctl's column header.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // With process id 412, the line "412<tab>0<tab>some.label" returns "some.label". Lines
        // without exactly three fields are passed over, such as the empty one after the final
        // newline.
        const std::vector<std::string> fields = split(lines[i], '\t');
        // "-" in the first field, a job without a process, reads as 0.
        if (fields.size() == 3 && std::strtol(fields[0].c_str(), nullptr, 10) == pid) {
            return fields[2];
        }
    }
    return {};
}

}  // namespace common
