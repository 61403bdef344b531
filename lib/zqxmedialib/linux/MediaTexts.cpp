/*
 * Reads and writes the short texts of the signalling and checks the address an offer names. The
 * parsers report malformed input by returning nothing instead of throwing, and attribute() gives
 * an empty string for an absent line, which parseConsoleEndpoint then refuses because the scheme
 * is missing. The functions keep no state between calls.
 */
#include "MediaTexts.h"

#include <boost/asio/ip/address.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <sstream>

namespace zqxmedialib::texts {

std::optional<MediaText> parseMediaText(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject()) {
        return std::nullopt;
    }
    const auto type = document.FindMember("type");
    const auto data = document.FindMember("data");
    if (type == document.MemberEnd() || !type->value.IsString() || data == document.MemberEnd() ||
        !data->value.IsString()) {
        return std::nullopt;
    }
    return MediaText{std::string(type->value.GetString(), type->value.GetStringLength()),
                     std::string(data->value.GetString(), data->value.GetStringLength())};
}

std::string makeMediaText(const std::string& type, const std::string& data) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("type");
    writer.String(type.c_str(), static_cast<rapidjson::SizeType>(type.size()));
    writer.Key("data");
    writer.String(data.c_str(), static_cast<rapidjson::SizeType>(data.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string attribute(const std::string& description, const std::string& name) {
    const std::string prefix = "a=" + name + ":";
    std::istringstream lines(description);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at the line feed, so a line ended by CR LF still carries the CR, which
        // would otherwise become part of the value.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

namespace {

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    // This overload reports bad text through the error code instead of throwing. Names are not
    // resolved, so apart from "localhost" a host must be a literal loopback address.
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    return !error && address.is_loopback();
}

}  // namespace

std::optional<ConsoleEndpoint> parseConsoleEndpoint(const std::string& address) {
    const std::string scheme = "ws://";
    if (address.compare(0, scheme.size(), scheme) != 0) {
        return std::nullopt;
    }
    const std::string rest = address.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos and the whole rest is taken.
    const std::string authority = rest.substr(0, slash);
    ConsoleEndpoint endpoint;
    endpoint.target = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // An IPv6 host needs brackets, as its own colons would hide the port's. In "[::1]:8080"
        // the bracket closes at index 4, so the host is "::1" and the port text starts at index 6.
        if (close == std::string::npos || close + 1 >= authority.size() || authority[close + 1] != ':') {
            return std::nullopt;
        }
        endpoint.host = authority.substr(1, close - 1);
        portText = authority.substr(close + 2);
    } else {
        const std::size_t colon = authority.rfind(':');
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        endpoint.host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    // Five digits at most keep stoul from overflowing; 99999 passes here and is refused by the
    // range check below.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long port = std::stoul(portText);
    if (port == 0 || port > 65535 || !isLoopbackHost(endpoint.host)) {
        return std::nullopt;
    }
    // A space or control character would break the request line in which the target is sent.
    for (const char character : endpoint.target) {
        if (static_cast<unsigned char>(character) <= ' ' || character == 0x7f) {
            return std::nullopt;
        }
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

std::string randomToken(std::size_t length) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // The bounds are inclusive and sizeof counts the terminating zero: 62 characters give a size
    // of 63, so the last index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string token;
    token.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        token.push_back(kAlphabet[pick(device)]);
    }
    return token;
}

}  // namespace zqxmedialib::texts
