#pragma once

#include "interprocess/ipcmessages/Members.h"

#include <cstdint>
#include <string>

namespace interprocess::ipcmessages {

// Asks the user for proxy credentials. "from" names the requester and comes
// back in the response ("sessionConnect" from the attended service, empty
// from the daemon).
struct ProxyPasswordRequest {
    std::string description;
    std::string from;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("description", &description) & member_variable("from", &from);
    }
};

// The user's answer; "cancelled" when the dialog was dismissed.
struct ProxyPasswordResponse {
    std::string from;
    std::wstring username;
    std::wstring password;
    bool cancelled = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("from", &from) & member_variable("username", &username)
            & member_variable("password", &password) & member_variable("cancelled", &cancelled);
    }
};

// The proxy the media session is to use.
struct ProxyInfo {
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("address", &address) & member_variable("port", &port)
            & member_variable("user", &user) & member_variable("password", &password);
    }
};

}  // namespace interprocess::ipcmessages
