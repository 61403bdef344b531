#pragma once

#include "common/logging/ILogger.h"
#include "common/session/SessionChangeEvent.h"
#include "interprocess/ipcmessages/Members.h"

#include <cstdint>
#include <string>
#include <variant>

namespace interprocess::ipcmessages {

// Open a web address for the user with the named browser.
struct OpenUrlRequest {
    std::string browser;
    std::string url;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("browser", &browser) & member_variable("url", &url);
    }
};

// The user asked to restart the Mac.
struct RebootByUser : NoMembers {};

// The user asked to end the session.
struct CustomerCloseRequest {
    bool logoff = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("logoff", &logoff);
    }
};

// Tells a user interface to quit.
struct QuitRequest {
    bool finalQuit = false;
    bool uninstallNecessary = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("finalQuit", &finalQuit) & member_variable("uninstallNecessary", &uninstallNecessary);
    }
};

// A lock, unlock, sign-in or sign-out of the console session.
struct ScreenLockEvent {
    common::SessionChangeEvent lockEvent = common::SessionChangeEvent::None;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("lockEvent", &lockEvent);
    }
};

// The state of the backend connection, sent on a change.
struct AttendedConnectionState {
    enum class ConnectionState : std::int32_t { Connected = 0, Reconnecting = 2 };

    ConnectionState connectionState = ConnectionState::Connected;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("connectionState", &connectionState);
    }
};

// The diagnostics commands the technician types into the chat.
struct SetLogLevel {
    common::ILogger::Level level = common::ILogger::Level::Trace;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("level", &level);
    }
};

struct SimulateCrash : NoMembers {};
struct SimulateMediaSessionError : NoMembers {};
struct SimulateBrokenDataChannel : NoMembers {};

// The order of the alternatives is part of the format.
using DiagnosticsCommand =
    std::variant<SetLogLevel, SimulateCrash, SimulateMediaSessionError, SimulateBrokenDataChannel>;

struct DiagCommand {
    DiagnosticsCommand command;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("command", &command);
    }
};

}  // namespace interprocess::ipcmessages
