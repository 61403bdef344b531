/*
 * Moves whole contents through descriptors and files. writeAll and sendAll share one retry loop
 * and differ only in the system call they pass to it; readJsonObjectFile loads the file into
 * memory before parsing it.
 */
#include "macos/FileContent.h"

#include "persistence/JsonParse.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace macos {

namespace {

template <typename Write>
bool writeInPieces(const std::string& content, Write write) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(content.data() + done, content.size() - done);
        // An interrupted call moved nothing, so the same piece is tried again; errno means
        // something only after a negative return.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop too, since retrying without progress could go on forever. Pieces
        // already written stay written.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, const std::string& content) {
    return writeInPieces(content, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

bool sendAll(int fd, const std::string& content) {
    return writeInPieces(content,
                         [fd](const char* data, std::size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); });
}

JsonObjectFile readJsonObjectFile(const std::string& path, rapidjson::Document& document) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return JsonObjectFile::Missing;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool parsed = !persistence::parseJson(document, text.data(), text.size()).IsError();
    return parsed && document.IsObject() ? JsonObjectFile::Read : JsonObjectFile::Broken;
}

}  // namespace macos
