#pragma once

#include "interprocess/ipcmessages/Members.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

// Between the unattended daemon and its user-interface agent.
namespace interprocess::ipcmessages {

// The user typed a session PIN code to join a session.
struct CustomerJoinSessionRequest {
    std::string pinCode;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("pinCode", &pinCode);
    }
};

// The user asked to uninstall unattended access.
struct CustomerUninstallRequest : NoMembers {};

// A remote session started in the daemon, or ended.
struct SessionStateChanged {
    bool sessionIsRunning = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("sessionIsRunning", &sessionIsRunning);
    }
};

// The state of the applet download; no value is given a meaning.
struct AppletDownloadStatus {
    enum class Status : std::int32_t { None = 0, Downloading = 1, Downloaded = 2, Failed = 3 };

    Status status = Status::None;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("status", &status);
    }
};

// Logon credentials for the automatic logon after a restart; a missing one
// is written null.
struct StoreAutologonCredentials {
    boost::optional<Sensitive<std::wstring>> username;
    boost::optional<Sensitive<std::wstring>> password;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("username", &username) & member_variable("password", &password);
    }
};

struct RevokeAutologonCredentials : NoMembers {};
struct AutologonCredentialsStored : NoMembers {};
struct AutologonCredentialsRevoked : NoMembers {};

}  // namespace interprocess::ipcmessages
