#pragma once

#include "common/session/SystemMessage.h"

// The status lines of the chat window that the session produces from the
// backend's session events; the user interface turns each into its own
// localised text, with the technician's name where one is given.
namespace quillon::service::systemmessages {

// The kinds: what happened in the session, and remote access starting.
constexpr common::SystemMessageType kSessionNotice{0};
constexpr common::SystemMessageType kRemoteAccessNotice{1};

constexpr common::SystemMessage kRemoteViewStarted{3};
constexpr common::SystemMessage kRemoteControlStarted{4};
constexpr common::SystemMessage kRecordingStarted{5};
constexpr common::SystemMessage kRecordingStopped{6};
constexpr common::SystemMessage kScreenSharePaused{7};
constexpr common::SystemMessage kScreenShareResumed{8};

}  // namespace quillon::service::systemmessages
