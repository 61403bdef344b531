/*
 * Reads back what a started peer wrote about its own start, and asks the kernel whether a process
 * still lives. The record is one JSON object that is polled until it parses, while the starts are
 * plain text lines in a second file beside it, named by adding ".starts".
 */
#include "support/LaunchRecord.h"

#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

namespace testsupport {

std::vector<std::string> launchRecorderCommand() {
    return {"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/launch_recorder.py"};
}

std::optional<LaunchRecord> readLaunchRecord(const std::string& path) {
    const std::string text = readFile(path);
    rapidjson::Document document;
    // A file caught half written fails to parse and counts as no record yet, so
    // waitForLaunchRecord can simply try again.
    if (text.empty() || document.Parse(text.c_str()).HasParseError() || !document.IsObject()) {
        return std::nullopt;
    }
    LaunchRecord record;
    for (const auto& argument : document["argv"].GetArray()) {
        record.argv.emplace_back(argument.GetString());
    }
    record.cwd = document["cwd"].GetString();
    record.pid = document["pid"].GetInt();
    record.sid = document["sid"].GetInt();
    for (const auto& fd : document["fds"].GetArray()) {
        record.fds.push_back(fd.GetInt());
    }
    return record;
}

std::optional<LaunchRecord> waitForLaunchRecord(const std::string& path) {
    std::optional<LaunchRecord> record;
    waitFor([&] { return (record = readLaunchRecord(path)).has_value(); });
    return record;
}

std::vector<LaunchStart> readLaunchStarts(const std::string& recordPath) {
    std::vector<LaunchStart> starts;
    std::istringstream lines(readFile(recordPath + ".starts"));
    LaunchStart start;
    // Reading ends at the first incomplete pair: "12 3.5" followed by a lone "13" gives one start.
    while (lines >> start.pid >> start.time) {
        starts.push_back(start);
    }
    return starts;
}

bool processRuns(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The name in parentheses may itself hold ")" or spaces, so the last ")" counts: in "42 (a) b)
    // S" it is at index 8 and the state at 10.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

}  // namespace testsupport
