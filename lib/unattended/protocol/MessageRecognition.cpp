#include "unattended/protocol/MessageRecognition.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "interprocess/PayloadMasking.h"
#include "persistence/Json.h"

#include <cctype>
#include <string>
#include <utility>

namespace quillon::unattended {
namespace {

const std::vector<std::string> kTokenKeys{"DeviceToken", "Token"};

// Where the value after a token key ends, from its first character on: the
// closing quote of a string (or the text's end), else the next separator.
std::size_t valueEnd(const std::string& text, std::size_t at) {
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\\') {
                ++at;
            } else if (text[at] == '"') {
                return at + 1;
            }
        }
        return text.size();
    }
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
           std::isspace(static_cast<unsigned char>(text[at])) == 0) {
        ++at;
    }
    return at;
}

std::size_t skipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    return at;
}

// A text that is not JSON (a message cut short, say) may still carry a
// token: every value written after a quoted token key and a colon reads
// "***".
std::string maskTokensInBrokenText(std::string text) {
    for (const auto& name : kTokenKeys) {
        const std::string key = "\"" + name + "\"";
        for (std::size_t found = text.find(key); found != std::string::npos; found = text.find(key, found + 1)) {
            std::size_t at = skipBlanks(text, found + key.size());
            if (at >= text.size() || text[at] != ':') {
                continue;
            }
            at = skipBlanks(text, at + 1);
            text.replace(at, valueEnd(text, at) - at, "\"***\"");
        }
    }
    return text;
}

std::string shownText(const std::string& text) {
    const bool isJson = persistence::ParsedJson(text).ok();
    const std::string masked = isJson ? interprocess::maskMembers(text, kTokenKeys) : maskTokensInBrokenText(text);
    return common::foreignTextForLog(masked);
}

template <typename Record>
std::optional<BackendMessage> readAs(const std::string& text) {
    Record record;
    if (!persistence::json_deserialize(text, record)) {
        return std::nullopt;
    }
    return BackendMessage(std::move(record));
}

// The record whose own type name is the type, in the order of the variant.
template <std::size_t... Index>
std::optional<BackendMessage> readNamed(const std::string& type, const std::string& text,
                                        std::index_sequence<Index...>) {
    std::optional<BackendMessage> message;
    bool matched = false;
    const auto tryOne = [&](auto record) {
        if (!matched && record.Type == type) {
            matched = true;
            message = readAs<decltype(record)>(text);
        }
    };
    (tryOne(std::variant_alternative_t<Index, BackendMessage>{}), ...);
    return message;
}

}  // namespace

std::optional<BackendMessage> recognizeBackendMessage(const std::vector<std::uint8_t>& message,
                                                      const common::ILogger& logger) {
    const std::string text(message.begin(), message.end());
    logger.trace("raw message received: '%s'", shownText(text).c_str());
    MessageType type;
    if (!persistence::json_deserialize(text, type)) {
        logger.error("unable to parse message: '%s'", shownText(text).c_str());
        return std::nullopt;
    }
    logger.trace("typed message received: '%s'", common::foreignTextForLog(type.Type).c_str());
    return readNamed(type.Type, text, std::make_index_sequence<std::variant_size_v<BackendMessage>>{});
}

}  // namespace quillon::unattended
