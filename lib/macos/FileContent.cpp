#include "macos/FileContent.h"

#include "persistence/JsonParse.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace macos {

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
