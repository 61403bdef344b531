#pragma once

#include "common/shapes/Rect.h"
#include "interprocess/ipcmessages/Members.h"

#include <cstdint>
#include <string>

// Between the attended service and its remote-control component.
namespace interprocess::ipcmessages {

// Asks whether applying remote input is failing at the moment.
struct InputFailStateRequest : NoMembers {};

struct InputFailStateResponse {
    bool fail = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("fail", &fail);
    }
};

// A media signalling message from the technician's side.
struct MediaOffer {
    std::string message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("message", &message);
    }
};

// A media signalling message for the technician's side.
struct MediaAnswer {
    std::string message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("message", &message);
    }
};

// The technician sent the secure-attention key combination.
struct CtrlAltDelRequest : NoMembers {};

// The technician's console put the session on hold or picked it up.
struct ConsoleStateChangedRequest {
    enum class State : std::int32_t { Hold = 1, PickedUp = 2 };

    State state{};

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("state", &state);
    }
};

// Paste the clipboard's text into the focused application.
struct ForcePasteRequest : NoMembers {};

struct PauseRcRequest : NoMembers {};
struct ResumeRcRequest : NoMembers {};
struct ResetRcPauseRequest : NoMembers {};

// A change of the screen-sharing state.
struct ScreenShare {
    enum class State : std::int32_t {
        None = 0,
        TechnicianStarted = 1,
        TechnicianEnded = 2,
        CustomerStarted = 3,
        CustomerEnded = 4,
        CustomerPaused = 5,
        CustomerResumed = 6,
    };

    State state = State::None;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("state", &state);
    }
};

// The shared display changed: its identifier and bounds.
struct DisplayChanged {
    ScreenShare::State state = ScreenShare::State::None;
    std::uint32_t monitorId = 0;
    common::shapes::Rect rect;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("state", &state) & member_variable("monitorId", &monitorId)
            & member_variable("rect", &rect);
    }
};

// A failure of the remote-control component and what it requires.
struct FatalError {
    enum class Type : std::int32_t {
        MediaSessionFailure = 0,
        InitFailed = 1,
        EventBlockSenderFailure = 2,
        DataChannelInitFailed = 3,
        DataChannelConnectionLost = 4,
    };
    enum class Component : std::int32_t { RemoteControl = 0 };
    enum class RequiredAction : std::int32_t { Nothing = 0, Restart = 1 };

    Type type = Type::MediaSessionFailure;
    Component component = Component::RemoteControl;
    RequiredAction requiredAction = RequiredAction::Nothing;
    std::string message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("type", &type) & member_variable("component", &component)
            & member_variable("requiredAction", &requiredAction) & member_variable("message", &message);
    }
};

// The local user is, or no longer is, using the keyboard or mouse.
struct CustomerControllingAction {
    bool inProgress = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("inProgress", &inProgress);
    }
};

struct MediaSessionCreating : NoMembers {};
struct MediaSessionCreated : NoMembers {};

// The log names of the enumerations; "Unknown" for other values.
const char* toString(ScreenShare::State state);
const char* toString(FatalError::Type type);
const char* toString(FatalError::Component component);
const char* toString(FatalError::RequiredAction action);

}  // namespace interprocess::ipcmessages
