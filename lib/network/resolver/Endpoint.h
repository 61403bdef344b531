#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace network {

// A host and port as asked for: the host exactly as the caller has it.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;

    // Same port and byte-for-byte the same host; no case folding.
    bool operator==(const Endpoint& other) const { return port == other.port && host == other.host; }
    bool operator!=(const Endpoint& other) const { return !(*this == other); }
    bool Matches(const std::string& otherHost, std::uint16_t otherPort) const {
        return port == otherPort && host == otherHost;
    }
};

// One address a host resolved to, with the port that was asked for.
struct ResolvedEndpoint {
    boost::asio::ip::address address;
    std::uint16_t port = 0;
};

}  // namespace network
