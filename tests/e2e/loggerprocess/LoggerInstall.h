#pragma once

// One installation of the logger process's executable in a temporary folder
// of a unique name, with the stand-ins' machine around it (its user's folder
// for the socket below the test's folder), the parameters of its uploads in
// the session file of its session type ("params.json" for "Attended", which
// it is started with, "unattended.json" otherwise), and the log-collection
// stand-in they go to.
#include "common/localsocket/LoggerSocketPlace.h"
#include "macos/SystemFolders.h"

#include "support/LocalSocketPeer.h"
#include "support/LogCollectionBackend.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace loggerprocesstest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::LogCollectionBackend;
using testsupport::SocketPeer;

constexpr const char* kProgram = "SolvaneRemoteSupportLoggerProcess";

class LoggerInstall {
public:
    // `machine`: the folder of the emulated machine's system folders; a
    // fresh one unless the test gives one that installations share.
    explicit LoggerInstall(LogCollectionBackend& backend, const std::string& machine = std::string(),
                           const std::string& folderName = std::string(),
                           const std::string& sessionType = "Unattended")
        : _sessionType(sessionType),
          _machine(machine.empty() ? _root.file("machine") : machine),
          _install(_root.file(folderName.empty() ? "QuillonLogger-" + _root.path().substr(_root.path().rfind('-') + 1)
                                                 : folderName)) {
        fs::create_directories(_install);
        for (const char* name : {kProgram, "crashpad_handler"}) {
            fs::copy_file(std::string(QUILLON_BIN_DIR) + "/" + name, _install + "/" + name);
        }
        for (const char* folder : {"var/tmp", "var/run", "keychain"}) {
            fs::create_directories(_machine + "/" + folder);
        }
        std::ofstream(_install + "/standins.json")
            << R"({"temporaryFilesPrefix": ")" << _machine << R"(/var/tmp/", "runtimeFilesPrefix": ")" << _machine
            << R"(/var/run/", "keychainFolder": ")" << _machine << R"(/keychain", "proxiesFile": ")" << _machine
            << R"(/proxies.json"})";
        setSessionFile(R"({"MonitoringUrl": ")" + backend.url(0) + R"(", "MonitoringToken": "mt-1"})");
    }
    ~LoggerInstall() {
        _process.reset();
        std::error_code ignored;
        fs::remove(place().socket, ignored);
    }

    void setSessionFile(const std::string& json) const { std::ofstream(sessionFile()) << json; }
    std::string sessionFile() const {
        return _install + (_sessionType == "Attended" ? "/params.json" : "/unattended.json");
    }

    const std::string& install() const { return _install; }
    common::LoggerSocketPlace place() const {
        const std::string temporary = macos::temporaryFilesPrefix();
        const std::string runtime = macos::runtimeFilesPrefix();
        macos::setTemporaryFilesPrefix(_machine + "/var/tmp/");
        macos::setRuntimeFilesPrefix(_machine + "/var/run/");
        const auto found = common::LoggerSocketPlace::of(_install);
        macos::setTemporaryFilesPrefix(temporary);
        macos::setRuntimeFilesPrefix(runtime);
        return found.value_or(common::LoggerSocketPlace());
    }
    std::string socket() const { return place().socket; }

    // Starts the logger process and waits until it listens (false when it
    // does not).
    bool start(std::vector<std::string> arguments = {}) {
        if (_sessionType == "Attended") {
            arguments.insert(arguments.begin(), {"-SessionType", "Attended"});
        }
        arguments.insert(arguments.begin(), _install + "/" + kProgram);
        _process = std::make_unique<testsupport::Subprocess>(arguments);
        return testsupport::waitFor(
            [&] {
                const std::string text = log();
                return text.find("Socket server is listening.") != std::string::npos ||
                       text.find("Successfully removed used socket server, socket server is listening") !=
                           std::string::npos;
            },
            20s);
    }
    testsupport::Subprocess& process() { return *_process; }
    // Its exit code once it has ended normally; -1 otherwise.
    int exitCode(std::chrono::milliseconds timeout = 20s) {
        const auto status = _process->wait(timeout);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // Every own log file of the process, one after the other.
    std::string log() const {
        std::string all;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(_install + "/appdata", ignored)) {
            if (entry.path().filename().string().rfind("SolvaneLoggerProcess_", 0) == 0) {
                all += testsupport::readFile(entry.path().string());
            }
        }
        return all;
    }
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 20s) const {
        return testsupport::waitFor([&] { return log().find(text) != std::string::npos; }, limit);
    }

    // A client of the logger: the Python peer, connected to the socket.
    std::unique_ptr<SocketPeer> client(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> arguments{"connect", socket()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return std::make_unique<SocketPeer>(arguments);
    }

private:
    testsupport::TempDir _root;
    std::string _sessionType;
    std::string _machine;
    std::string _install;
    std::unique_ptr<testsupport::Subprocess> _process;
};

// A record as a role writes it.
inline std::string record(const std::string& message, const std::string& app = "Service") {
    return R"({"time":"2024-05-01 10:00:00.000","processId":"77","threadId":"0x1","level":"Info","app":")" + app +
           R"(","facility":"Test","message":")" + message + R"(","sessionId":"S1"})";
}

// The record as one frame's bytes, in hex, for the peer's "raw".
inline std::string frameHex(const std::string& text) {
    std::u16string units;
    for (std::size_t at = 0; at < text.size(); ++at) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[at])));  // the records are ASCII
    }
    std::string bytes;
    const std::uint32_t length = static_cast<std::uint32_t>(units.size() * 2);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return testsupport::hexOf(bytes);
}

// The messages of the upload's events, in order.
inline std::vector<std::string> messagesOf(const LogCollectionBackend::Request& request) {
    std::vector<std::string> messages;
    rapidjson::Document body;
    body.Parse(request.body.c_str());
    if (!body.IsObject() || !body.HasMember("Records") || !body["Records"].HasMember("events")) {
        return messages;
    }
    for (const auto& event : body["Records"]["events"].GetArray()) {
        if (event.IsObject() && event.HasMember("message") && event["message"].IsString()) {
            messages.push_back(event["message"].GetString());
        }
    }
    return messages;
}

// The uploads that reached the stand-in so far.
inline std::vector<LogCollectionBackend::Request> uploads(LogCollectionBackend& backend) {
    backend.poll();
    return backend.requests(LogCollectionBackend::kUploadPath);
}

// The records of the test ("record N") among the uploads' events, in order.
inline std::vector<std::string> recordsOf(const std::vector<LogCollectionBackend::Request>& requests,
                                          const std::string& prefix = "record ") {
    std::vector<std::string> found;
    for (const auto& request : requests) {
        for (const std::string& message : messagesOf(request)) {
            if (message.rfind(prefix, 0) == 0) {
                found.push_back(message);
            }
        }
    }
    return found;
}

inline std::vector<std::string> numbered(int count, const std::string& prefix = "record ") {
    std::vector<std::string> texts;
    for (int n = 0; n < count; ++n) {
        texts.push_back(prefix + std::to_string(n));
    }
    return texts;
}

}  // namespace loggerprocesstest
