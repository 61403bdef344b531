/*
 * Turns the folder of an installation into the socket path and the hand-over path beside it, and
 * writes or removes the hand-over file. The socket's name is the escaped folder path, or a digest
 * of it when the escaped form is too long. Nothing but the folder path and the user's temporary
 * folder goes into the result, so two processes of one user that pass the same folder get the same
 * paths without talking to each other.
 */
#include "common/localsocket/LoggerSocketPlace.h"

#include "common/cryptography/Hash.h"
#include "common/util/FileReplace.h"
#include "macos/PrivateFolder.h"

#include <boost/filesystem/operations.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace common {

namespace {

// The path's text with "%" and "/" written as "%25" and "%2F": one name per
// path, and never one that the folder would read as something else.
std::string nameOf(const std::string& path) {
    // "%" has to be escaped along with "/": otherwise the folders "/a/b" and "/a%2Fb" would both
    // become "%2Fa%2Fb" and share a socket.
    std::string name;
    for (const char c : path) {
        if (c == '%') {
            name += "%25";
        } else if (c == '/') {
            name += "%2F";
        } else {
            name += c;
        }
    }
    return name;
}

constexpr std::size_t kDigestDigits = 32;
constexpr const char* kHandOverSuffix = ".handover";

}  // namespace

std::optional<LoggerSocketPlace> LoggerSocketPlace::of(const boost::filesystem::path& installation,
                                                       std::string* problem) {
    const std::string folder = macos::userTemporaryFolder(problem);
    if (folder.empty()) {
        return std::nullopt;
    }
    // "/a/b/" names the same installation as "/a/b".
    std::string path = installation.string();
    // The size test keeps the root folder "/" from being trimmed to an empty name.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string socket = folder + "/" + nameOf(path);
    if (socket.size() > kMaxSocketPath) {
        // The digest is taken from the trimmed path, so "/a/b/" and "/a/b" still meet here.
        const std::string digest = cryptography::Hash<cryptography::SHA256>::ToHexString(path.data(), path.size());
        socket = folder + "/" + digest.substr(0, kDigestDigits);
    }
    // With "/" and 32 digits added, a temporary folder of up to 70 bytes fits: 70 + 1 + 32 = 103.
    if (socket.size() > kMaxSocketPath) {
        if (problem != nullptr) {
            *problem = "the folder " + folder + " is too long for a socket address";
        }
        return std::nullopt;
    }
    LoggerSocketPlace place;
    // Built before the move below empties the local string. The suffix is not counted against the
    // limit, which holds for socket addresses and not for ordinary files.
    place.handOver = socket + kHandOverSuffix;
    place.socket = std::move(socket);
    return place;
}

bool LoggerSocketPlace::handOverValues(const std::map<std::string, std::string>& values) const {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartObject();
    for (const auto& entry : values) {
        // Passing the lengths keeps a zero byte inside a key or value from cutting it short.
        writer.Key(entry.first.c_str(), static_cast<rapidjson::SizeType>(entry.first.size()));
        writer.String(entry.second.c_str(), static_cast<rapidjson::SizeType>(entry.second.size()));
    }
    writer.EndObject();
    return util::replaceFileContent(handOver, std::string(text.GetString(), text.GetSize()) + "\n", 0600);
}

void LoggerSocketPlace::removeHandOver() const {
    // The error code overload does not throw, and a file that is already gone is no error.
    boost::system::error_code ignored;
    boost::filesystem::remove(handOver, ignored);
}

}  // namespace common
