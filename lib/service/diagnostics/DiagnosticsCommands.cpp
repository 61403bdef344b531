// What each diagnostics command does, and its replies.
#include "service/diagnostics/CommandLine.h"
#include "service/diagnostics/Diagnostics.h"
#include "service/IFileManager.h"
#include "service/session/ISessionController.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/params/Params.h"
#include "common/util/Version.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdint>

namespace quillon::service {

namespace {

namespace ipcmessages = interprocess::ipcmessages;

// The longest "sim_mainthread_stuck" hold: far beyond the backend's silence
// time-out, yet a mistyped number leaves the session's thread, and with it
// the whole service, stuck for minutes rather than for years.
constexpr std::chrono::seconds kLongestHold = std::chrono::minutes(5);

}  // namespace

// The set is built on the first call and then shared, so the returned reference stays valid for
// the life of the process. Keys are matched exactly, case included: "loglevel" is not "LogLevel".
// Adding a key here is all it takes to let a technician write it with "set_param".
const std::set<std::string>& Diagnostics::writableParameters() {
    static const std::set<std::string> keys{"ChatEnabled", "LogLevel", "TestLoggerProcessFailedNetwork",
                                            "TestLoggerProcessSimulateCrash"};
    return keys;
}

// Being a template defined in this source file, it can be used only by the handlers here. It is
// all or nothing: the first bad argument ends it with one reply, so a handler that gets nothing
// back returns without replying again.
template <typename Number>
std::optional<std::vector<Number>> Diagnostics::numberArguments(const Tokens& tokens, std::size_t count,
                                                                const std::string& missingReply,
                                                                const std::string& unparsableReply) {
    // The command name is token 0, hence the extra one: "set_video_bandwidth_estimate 300" has two
    // tokens where three are needed, and gets the missing-argument reply. Tokens beyond the wanted
    // count are ignored.
    if (tokens.size() < count + 1) {
        reply(missingReply);
        return std::nullopt;
    }
    std::vector<Number> numbers;
    for (std::size_t index = 1; index <= count; ++index) {
        const auto number = diagnostics::parseNumber<Number>(tokens[index]);
        if (!number) {
            reply(unparsableReply);
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    return numbers;
}

void Diagnostics::help(const Tokens& /*tokens*/) {
    // Every command is sent as a chat line of its own, with the prefix in front of its name.
    for (const auto& command : _publicCommands) {
        reply(diagnostics::kCommandPrefix + command.first);
    }
}

// Replies with the level as a number, on the same scale that "set_log_level" accepts.
void Diagnostics::getLogLevel(const Tokens& /*tokens*/) {
    reply("get_log_level == " + std::to_string(static_cast<std::uint32_t>(_logger->getLevel())));
}

// Applies the level in four places: this process's logger, the parameter store, the user interface
// and the remote-control component. A new process with its own logger has to be told here too, or
// its level will differ from the one the reply reports.
void Diagnostics::setLogLevel(const Tokens& tokens) {
    const auto arguments =
        numberArguments<std::uint32_t>(tokens, 1, "set_log_level, invalid arguments", "set_log_level, unable to parse");
    if (!arguments) {
        return;
    }
    const std::uint32_t level = arguments->front();
    // The check comes before the cast, so that no number outside the enumeration becomes a level.
    // None itself is refused as well, which leaves the values below it.
    if (level >= static_cast<std::uint32_t>(common::ILogger::Level::None)) {
        reply("set_log_level, invalid value");
        return;
    }
    const auto newLevel = static_cast<common::ILogger::Level>(level);
    common::Logger::setLevel(newLevel);
    _params.setValueAs("LogLevel", level);
    sendToUi(ipcmessages::SetLogLevel{newLevel});
    sendToRemoteControl(ipcmessages::SetLogLevel{newLevel});
    reply("set_log_level == " + std::to_string(level));
}

void Diagnostics::listParams(const Tokens& /*tokens*/) {
    std::string keys;
    // The separator goes in front of every key but the first, so the keys A and B give
    // "list_params A, B". Only names are listed; values are read one at a time through
    // "get_param", which holds back the secret ones.
    for (const std::string& key : _params.getKeys()) {
        if (!keys.empty()) {
            keys += ", ";
        }
        keys += key;
    }
    reply("list_params " + keys);
}

void Diagnostics::getParam(const Tokens& tokens) {
    if (tokens.size() < 2) {
        reply("get_param invalid arguments");
        return;
    }
    const std::string& key = tokens[1];
    // The chat is kept by the backend and shown to the technician: a secret
    // never goes there, so it reads as a key without a value.
    if (common::Params::isSecretParameterKey(key) || !_params.hasValue(key)) {
        reply("get_param no value for key");
        return;
    }
    reply("get_param " + key + " == " + _params.getValue(key, std::string()));
}

// Takes the key from token 1 and the value from token 2; later tokens are ignored. The value is
// stored as text, without a check of its form, and nothing is sent to the other processes, unlike
// in "set_log_level".
void Diagnostics::setParam(const Tokens& tokens) {
    if (tokens.size() < 3) {
        reply("set_param invalid arguments");
        return;
    }
    const std::string& key = tokens[1];
    if (writableParameters().count(key) == 0) {
        // The key is whatever was typed into the chat, so it goes through foreignTextForLog before
        // it reaches the log.
        _logger->warning("set_param refused for key '%s'", common::foreignTextForLog(key).c_str());
        reply("set_param " + key + " not allowed");
        return;
    }
    _params.setValue(key, tokens[2]);
    // What the process will now use, which a higher layer may still decide.
    reply("set_param " + key + " == " + _params.getValue(key, std::string()));
}

// Offers each regular ".log" file directly in the log folder, without entering subfolders. The
// iterator is opened and advanced with an error code, so a missing or unreadable folder ends the
// loop instead of throwing; files offered before an error stay offered.
void Diagnostics::logUpload(const Tokens& /*tokens*/) {
    boost::system::error_code error;
    boost::filesystem::directory_iterator entry(_environment.logFolder(), error);
    for (; !error && entry != boost::filesystem::directory_iterator(); entry.increment(error)) {
        const boost::filesystem::path& path = entry->path();
        // A link is never followed: it could name any file of the machine,
        // the parameter file with its keys among them.
        if (path.extension() != ".log" || !boost::filesystem::is_regular_file(entry->symlink_status())) {
            continue;
        }
        // Nothing is uploaded yet: the file manager records the file under a new guid, and the
        // callback hands that record to the session controller. A file that the file manager turns
        // down is logged there and its callback is not run, so the loop simply goes on.
        _fileManager.prepareFileSending(
            path.string(), common::TransferType::Logs,
            [this](common::FileTransferInfo info) { _sessionController.requestSendFileTransferGuid(info); });
    }
}

void Diagnostics::getAppletVersion(const Tokens& /*tokens*/) {
    reply(std::string("applet_version == ") + common::util::kProgramVersion);
}

void Diagnostics::simulateMainThreadStuck(const Tokens& tokens) {
    const auto arguments = numberArguments<std::int32_t>(
        tokens, 1, "Missing argument: time in seconds for how long the applet needs to be stuck",
        "sim_mainthread_stuck, unable to parse");
    // A missing or unparsable number has been answered by now; zero and negative numbers end the
    // command without a reply.
    if (!arguments || arguments->front() <= 0) {
        return;
    }
    std::chrono::seconds hold(arguments->front());
    // Holds of 1 to 300 seconds are kept as typed; 600 is cut to 300, and the log tells both
    // numbers.
    if (hold > kLongestHold) {
        _logger->warning("sim_mainthread_stuck of %d s held for %d s only", arguments->front(),
                         static_cast<int>(kLongestHold.count()));
        hold = kLongestHold;
    }
    _environment.block(hold);
}

void Diagnostics::simulateServiceCrash(const Tokens& /*tokens*/) { _environment.crash(); }

// The fault happens in the process that receives the command; this one only sends it and carries
// on.
void Diagnostics::simulateUiCrash(const Tokens& /*tokens*/) { sendToUi(ipcmessages::SimulateCrash{}); }

void Diagnostics::simulateRcCrash(const Tokens& /*tokens*/) { sendToRemoteControl(ipcmessages::SimulateCrash{}); }

// The logger process recognises this line among the records it collects.
void Diagnostics::simulateLoggerCrash(const Tokens& /*tokens*/) {
    // The text itself is the signal, so rewording it would stop the logger process from
    // recognising it.
    _logger->debug("LOGGERPROCESS: SIMULATE LOGGER PROCESS CRASH");
}

// The user interface chooses its window when it starts: the simulated crash
// has it started again, now with the chat.
void Diagnostics::enableChat(const Tokens& /*tokens*/) {
    // The order matters: the flag must be set and persisted before the crash is sent, or the
    // restarted user interface could start without finding it.
    _params.setValueAs("ChatEnabled", true);
    _params.persistArguments({"ChatEnabled"});
    sendToUi(ipcmessages::SimulateCrash{});
}

void Diagnostics::simulateBrokenDataChannel(const Tokens& /*tokens*/) {
    sendToRemoteControl(ipcmessages::SimulateBrokenDataChannel{});
}

void Diagnostics::simulateMediaFatalError(const Tokens& /*tokens*/) {
    sendToRemoteControl(ipcmessages::SimulateMediaSessionError{});
}

// Writes one record per level, from the least to the most severe, so the ones that turn up in the
// log show which levels get through.
void Diagnostics::testLogLevels(const Tokens& /*tokens*/) {
    _logger->trace("Trace Log Level Test Message");
    _logger->debug("Debug Log Level Test Message");
    _logger->info("Info Log Level Test Message");
    _logger->warning("Warning Log Level Test Message");
    _logger->error("Error Log Level Test Message");
    _logger->fatal("Fatal Log Level Test Message");
}

void Diagnostics::setVideoBandwidthEstimate(const Tokens& tokens) {
    const auto arguments = numberArguments<std::int32_t>(tokens, 2, "set_video_bandwidth_estimate invalid arguments",
                                                         "set_video_bandwidth_estimate, unable to parse");
    if (!arguments) {
        return;
    }
    const std::int32_t minKbps = (*arguments)[0];
    const std::int32_t maxKbps = (*arguments)[1];
    // The lock keeps the component alive for the length of the call; when it is already gone, the
    // command does nothing. The two numbers are passed on as typed, the minimum first, and a
    // refusal by the component goes to the log, not to the chat.
    if (const auto application = _rcApplication.lock()) {
        if (!application->setVideoBandwidthEstimate(minKbps, maxKbps)) {
            _logger->warning("setVideoBandwidthEstimate failed. minKbps: %d, maxKbps: %d", minKbps, maxKbps);
        }
    }
}

// Follows the same path as the bandwidth command, with one number: parsed here, judged by the
// component, and a refusal only logged.
void Diagnostics::setVideoMaxQuantization(const Tokens& tokens) {
    const auto arguments = numberArguments<std::int32_t>(tokens, 1, "set_video_max_quantization invalid arguments",
                                                         "set_video_max_quantization, unable to parse");
    if (!arguments) {
        return;
    }
    const std::int32_t maxQp = arguments->front();
    if (const auto application = _rcApplication.lock()) {
        if (!application->setVideoMaxQuantization(maxQp)) {
            _logger->warning("setVideoMaxQuantization failed. maxQp: %d", maxQp);
        }
    }
}

}  // namespace quillon::service
