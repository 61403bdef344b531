#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The signalling texts the library exchanges with the backend, and the
// console's address they name. A media text is a JSON object with the string
// members "type" and "data"; an offer's data and an answer's data are lines
// "a=<name>:<value>" as in a session description.
namespace zqxmedialib::texts {

struct MediaText {
    std::string type;
    std::string data;
};

// Nothing when the text is not such an object.
std::optional<MediaText> parseMediaText(const std::string& text);
std::string makeMediaText(const std::string& type, const std::string& data);

// The value of the line "a=<name>:..." of a description; empty when absent.
std::string attribute(const std::string& description, const std::string& name);

// Where the console listens: a web socket on this machine only, since the
// stand-in's video and data travel without encryption.
struct ConsoleEndpoint {
    std::string host;
    std::uint16_t port = 0;
    std::string target;  // the path and query, "/" at least
};

// Nothing for an address that is not "ws://<loopback host>:<port>[/path]".
std::optional<ConsoleEndpoint> parseConsoleEndpoint(const std::string& address);

// Random letters and digits, for the session's credentials.
std::string randomToken(std::size_t length);

}  // namespace zqxmedialib::texts
