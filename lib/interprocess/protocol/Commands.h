#pragma once

#include "persistence/MemberVariable.h"
#include "persistence/NoMembers.h"

#include <string>
#include <variant>

// The commands a connection between two processes speaks, each travelling as
// the JSON text of a Root in one frame of a data link:
//     {"command":{"to":"Attended","from":"AttendedUi","$":"ConnectTo"}}
namespace interprocess::protocol {

// Handshake request, sent to the listener of the address asked for.
struct ConnectTo {
    std::string to;
    // The requester's own address.
    std::string from;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("to", &to) & persistence::member_variable("from", &from);
    }
};

// Handshake answer: accepted under the address the request asked for.
struct ConnectAccepted {
    std::string from;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("from", &from);
    }
};

// Handshake answer: refused.
struct ConnectRejected : persistence::NoMembers {};

// Request to close the connection.
struct Disconnect : persistence::NoMembers {};

// Answer to Disconnect: the peer has closed.
struct Shutdown : persistence::NoMembers {};

// Keep-alive request with a fresh ten-character id.
struct Ping {
    std::string id;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("id", &id);
    }
};

// Keep-alive answer, echoing the ping's id. Only its type name tells it from
// a Ping.
struct Pong : Ping {};

// One message of the transport above, as its JSON text.
struct Data {
    std::string json;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("json", &json);
    }
};

// The alternatives' order is part of the format: a reader tries them in it,
// and a Root that names no command holds the first.
using Command = std::variant<ConnectTo, ConnectAccepted, ConnectRejected, Disconnect, Shutdown, Ping, Pong, Data>;

struct Root {
    Command command;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("command", &command);
    }
};

}  // namespace interprocess::protocol
