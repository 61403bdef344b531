#pragma once

#include "interprocess/ipcmessages/Members.h"

#include <string>

namespace interprocess::ipcmessages {

// Switches the clipboard synchronisation on or off.
struct EnableClipboardSyncRequest {
    bool enable = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("enable", &enable);
    }
};

// The technician's text for the Mac's clipboard.
struct SetTextClipboardRequest {
    std::string text;
    bool forcePaste = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("text", &text) & member_variable("forcePaste", &forcePaste);
    }
};

// The clipboard was set; "forcePaste" repeats the request's.
struct SetTextClipboardResponse {
    bool forcePaste = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("forcePaste", &forcePaste);
    }
};

// The Mac's clipboard text changed.
struct ClipboardChanged {
    std::string text;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("text", &text);
    }
};

}  // namespace interprocess::ipcmessages
