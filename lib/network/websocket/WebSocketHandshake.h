#pragma once

#include <string>

namespace network::websockethandshake {

// A fresh Sec-WebSocket-Key: 16 bytes of the cryptographic generator shaped
// as a version-4 UUID, in Base64 (24 characters). Empty when the generator
// fails.
std::string MakeKey();
// The Sec-WebSocket-Accept value the server must answer to the key: the
// Base64 text of the SHA-1 digest of the key and the protocol's GUID.
std::string AcceptFor(const std::string& key);

}  // namespace network::websockethandshake
