/*
 * Runs commands that arrive as chat lines. The session controller calls this object as its
 * subscriber; the line is cut into tokens, the first token is looked up in the public and then the
 * hidden table, and the member function stored there gets all the tokens. Answers go back as chat
 * messages. Commands for other components travel as a DiagCommand message, to the user interface
 * over IPC and to remote control by a direct call. The subscription lasts from constructor to
 * destructor, so the session controller must outlive this object.
 */
#include "service/diagnostics/Diagnostics.h"

#include "service/diagnostics/CommandLine.h"
#include "service/session/ISessionController.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/util/ApplicationPaths.h"
#include "interprocess/IIpcController.h"
#include "interprocess/IpcMessage.h"

#include <cstdlib>
#include <thread>
#include <utility>

namespace quillon::service {

// The effects on the real process sit behind function members, so a caller of create() can hand in
// others. Here block holds up whichever thread calls it, and crash ends the process without
// running destructors.
IDiagnostics::Environment IDiagnostics::Environment::system() {
    Environment environment;
    environment.logFolder = [] { return common::util::getUserWritePath(); };
    environment.block = [](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); };
    environment.crash = [] { std::abort(); };
    return environment;
}

std::unique_ptr<IDiagnostics> IDiagnostics::create(ISessionController& sessionController, common::IParams& params,
                                                   interprocess::IIpcController& ipcController,
                                                   std::weak_ptr<rc::IRCApplication> rcApplication,
                                                   IFileManager& fileManager, Environment environment) {
    return std::make_unique<Diagnostics>(sessionController, params, ipcController, std::move(rcApplication),
                                         fileManager, common::ILogger::create("Diagnostics"), std::move(environment));
}

Diagnostics::Diagnostics(ISessionController& sessionController, common::IParams& params,
                         interprocess::IIpcController& ipcController, std::weak_ptr<rc::IRCApplication> rcApplication,
                         IFileManager& fileManager, std::unique_ptr<common::ILogger> logger, Environment environment)
    : _sessionController(sessionController),
      _params(params),
      _ipc(ipcController),
      _rcApplication(std::move(rcApplication)),
      _fileManager(fileManager),
      _logger(std::move(logger)),
      _environment(std::move(environment)) {
    _sessionController.subscribe(this);
    addPublicCommands();
    addHiddenCommands();
}

Diagnostics::~Diagnostics() { _sessionController.unsubscribe(this); }

// Binds the member function to this object, so the entries are valid only as long as it lives.
// Adding a name twice keeps the later handler.
void Diagnostics::add(Commands& table, const std::string& name, void (Diagnostics::*handler)(const Tokens&)) {
    table[name] = [this, handler](const Tokens& tokens) { (this->*handler)(tokens); };
}

void Diagnostics::addPublicCommands() {
    add(_publicCommands, "?", &Diagnostics::help);
    add(_publicCommands, "help", &Diagnostics::help);
    add(_publicCommands, "get_log_level", &Diagnostics::getLogLevel);
    add(_publicCommands, "set_log_level", &Diagnostics::setLogLevel);
    add(_publicCommands, "list_params", &Diagnostics::listParams);
    add(_publicCommands, "get_param", &Diagnostics::getParam);
    add(_publicCommands, "set_param", &Diagnostics::setParam);
    add(_publicCommands, "logupload", &Diagnostics::logUpload);
    add(_publicCommands, "get_applet_version", &Diagnostics::getAppletVersion);
    add(_publicCommands, "sim_mainthread_stuck", &Diagnostics::simulateMainThreadStuck);
}

void Diagnostics::addHiddenCommands() {
    add(_hiddenCommands, "sim_crash_service", &Diagnostics::simulateServiceCrash);
    add(_hiddenCommands, "sim_crash_ui", &Diagnostics::simulateUiCrash);
    add(_hiddenCommands, "sim_crash_rc", &Diagnostics::simulateRcCrash);
    add(_hiddenCommands, "sim_crash_logger", &Diagnostics::simulateLoggerCrash);
    add(_hiddenCommands, "enable_chat", &Diagnostics::enableChat);
    add(_hiddenCommands, "sim_broken_datachannel", &Diagnostics::simulateBrokenDataChannel);
    add(_hiddenCommands, "media_fatal_error", &Diagnostics::simulateMediaFatalError);
    add(_hiddenCommands, "test_log_levels", &Diagnostics::testLogLevels);
    add(_hiddenCommands, "set_video_bandwidth_estimate", &Diagnostics::setVideoBandwidthEstimate);
    add(_hiddenCommands, "set_video_max_quantization", &Diagnostics::setVideoMaxQuantization);
}

void Diagnostics::onSessionControllerChatMessageReceived(const std::string& message, bool history) {
    // Lines from the chat history are passed over, so an old command does not run a second time.
    if (history || !diagnostics::isCommandLine(message)) {
        return;
    }
    _logger->debug("diagnostics request received: '%s'", common::foreignTextForLog(message).c_str());
    const Tokens tokens = diagnostics::commandTokens(message);
    // A line with nothing but spaces after the prefix gets this far and has no tokens; without
    // this test tokens[0] would read past the end.
    if (tokens.empty()) {
        return;
    }
    // The first match wins, so a name in both tables would run the public handler. The name stays
    // at index 0: "/diag set_param A 1" calls setParam with {"set_param", "A", "1"}, and the
    // arguments begin at index 1.
    for (const Commands* table : {&_publicCommands, &_hiddenCommands}) {
        if (const auto command = table->find(tokens[0]); command != table->end()) {
            command->second(tokens);
            return;
        }
    }
    // An unknown command leaves only this log entry; nobody in the chat gets an answer.
    _logger->debug("unknown command: '%s'", common::foreignTextForLog(tokens[0]).c_str());
}

void Diagnostics::reply(const std::string& text) { _sessionController.requestSendChatMessage(text); }

void Diagnostics::sendToUi(const interprocess::ipcmessages::DiagnosticsCommand& command) {
    _ipc.send(helper::ApplicationType::AttendedUi,
              interprocess::IpcMessage::ToString(interprocess::ipcmessages::DiagCommand{command}));
}

void Diagnostics::processMessageInternal(const std::string& text) {
    // Remote control is held weakly, and a command for it is dropped when it is gone. The lock
    // keeps it alive until processMessage() returns.
    if (const auto application = _rcApplication.lock()) {
        application->processMessage(text);
    }
}

void Diagnostics::sendToRemoteControl(const interprocess::ipcmessages::DiagnosticsCommand& command) {
    processMessageInternal(interprocess::IpcMessage::ToString(interprocess::ipcmessages::DiagCommand{command}));
}

}  // namespace quillon::service
