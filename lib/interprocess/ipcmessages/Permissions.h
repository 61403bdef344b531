#pragma once

#include "interprocess/ipcmessages/Members.h"

namespace interprocess::ipcmessages {

// Asks the user to allow unattended access.
struct UnattendedPermissionRequest : NoMembers {};

struct UnattendedPermissionResponse {
    bool decline = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("decline", &decline);
    }
};

// Asks the user to let the technician browse the Mac's files.
struct FileBrowserPermissionRequest : NoMembers {};

struct FileBrowserPermissionResponse {
    bool decline = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("decline", &decline);
    }
};

// Screen recording and accessibility are granted.
struct AllPermissionsGranted : NoMembers {};

}  // namespace interprocess::ipcmessages
