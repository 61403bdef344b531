#pragma once

#include <string>

namespace rc {

// How a media text shows in the log: its kind and size only. Its content,
// which carries the session's connection credentials, goes in as a sensitive
// part, which the logger writes as "***".
std::string mediaTextForLog(const std::string& text);

// The text's "type" member, or nothing when the text is no JSON object with
// a string "type".
struct MediaTextKind {
    bool parsed = false;
    std::string type;
};
MediaTextKind mediaTextKind(const std::string& text);

}  // namespace rc
