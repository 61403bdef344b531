#pragma once

#include <rapidjson/document.h>

#include <string>

namespace macos {

// Writes all of `content` to the descriptor, going on after interruptions and
// short writes; false when the system refuses the rest.
bool writeAll(int fd, const std::string& content);
// The same on a connected socket, without the SIGPIPE of a peer that has
// gone (which would end a process that does not ignore it).
bool sendAll(int fd, const std::string& content);

// A small JSON file whose root must be an object (a settings or state file).
enum class JsonObjectFile {
    Missing,  // no such file, or it cannot be opened
    Broken,   // not JSON (or nested too deeply), or its root is not an object
    Read,
};
JsonObjectFile readJsonObjectFile(const std::string& path, rapidjson::Document& document);

}  // namespace macos
