#pragma once

#include "service/diagnostics/IDiagnostics.h"
#include "service/session/ISessionControllerClient.h"

#include "interprocess/ipcmessages/Session.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace quillon::service {

class Diagnostics final : public IDiagnostics, public ISessionControllerClient {
public:
    // The command name first, then its arguments.
    using Tokens = std::vector<std::string>;

    // The parameters that "set_param" may write: the ones the commands
    // themselves keep ("LogLevel", "ChatEnabled") and the logger process's
    // test switches, which it reads from the same parameter file. Every
    // other key is refused: identities, addresses, tokens, and the secure
    // store's "Salt", "Encrypted" and "HostId", whose loss makes the stored
    // credentials unreadable.
    static const std::set<std::string>& writableParameters();

    Diagnostics(ISessionController& sessionController, common::IParams& params,
                interprocess::IIpcController& ipcController, std::weak_ptr<rc::IRCApplication> rcApplication,
                IFileManager& fileManager, std::unique_ptr<common::ILogger> logger, Environment environment);
    ~Diagnostics() override;
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // Runs the command of a live technician's line that begins "/diag ";
    // lines replayed from the session's history never run one.
    void onSessionControllerChatMessageReceived(const std::string& message, bool history) override;

private:
    using Handler = std::function<void(const Tokens&)>;
    using Commands = std::map<std::string, Handler>;

    void addPublicCommands();
    void addHiddenCommands();
    // Binds a member handler to a table entry.
    void add(Commands& table, const std::string& name, void (Diagnostics::*handler)(const Tokens&));

    void help(const Tokens& tokens);
    void getLogLevel(const Tokens& tokens);
    void setLogLevel(const Tokens& tokens);
    void listParams(const Tokens& tokens);
    void getParam(const Tokens& tokens);
    void setParam(const Tokens& tokens);
    void logUpload(const Tokens& tokens);
    void getAppletVersion(const Tokens& tokens);
    void simulateMainThreadStuck(const Tokens& tokens);
    void simulateServiceCrash(const Tokens& tokens);
    void simulateUiCrash(const Tokens& tokens);
    void simulateRcCrash(const Tokens& tokens);
    void simulateLoggerCrash(const Tokens& tokens);
    void enableChat(const Tokens& tokens);
    void simulateBrokenDataChannel(const Tokens& tokens);
    void simulateMediaFatalError(const Tokens& tokens);
    void testLogLevels(const Tokens& tokens);
    void setVideoBandwidthEstimate(const Tokens& tokens);
    void setVideoMaxQuantization(const Tokens& tokens);

    void reply(const std::string& text);
    // Arguments 1 to `count` as numbers; nothing, after the reply that says
    // why, when one is missing or is not a number.
    template <typename Number>
    std::optional<std::vector<Number>> numberArguments(const Tokens& tokens, std::size_t count,
                                                       const std::string& missingReply,
                                                       const std::string& unparsableReply);
    void sendToUi(const interprocess::ipcmessages::DiagnosticsCommand& command);
    // Hands the message to the remote-control component while it exists.
    void processMessageInternal(const std::string& text);
    void sendToRemoteControl(const interprocess::ipcmessages::DiagnosticsCommand& command);

    ISessionController& _sessionController;
    common::IParams& _params;
    interprocess::IIpcController& _ipc;
    std::weak_ptr<rc::IRCApplication> _rcApplication;
    IFileManager& _fileManager;
    std::unique_ptr<common::ILogger> _logger;
    Environment _environment;
    // Listed by "help" in name order.
    Commands _publicCommands;
    // Run when typed, never listed.
    Commands _hiddenCommands;
};

}  // namespace quillon::service
