/*
 * Collects form parts as ready header text plus content and joins them into one request body. The
 * add methods fix a part's headers at once, with names passed through the quoting helper; encoding
 * later picks a boundary and writes the parts in the order they were added. Encoding leaves the
 * form unchanged, so it can be repeated, with a newly drawn boundary each time.
 */
#include "crashpad/handler/MultipartForm.h"

#include <random>

namespace crashpad::handler {

namespace {

// Names and file names sit in a quoted header parameter; quotes and line
// ends in them would end it early.
std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': result += "%22"; break;
            case '\r': result += "%0D"; break;
            case '\n': result += "%0A"; break;
            default: result += c;
        }
    }
    return result + "\"";
}

std::string randomBoundary() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string boundary = "---------------------------quillon";
    for (int i = 0; i < 32; ++i) {
        boundary += "0123456789abcdef"[digit(random)];
    }
    return boundary;
}

}  // namespace

// The header block ends with its own line end; encode() adds the second one, which makes the blank
// line before the content.
void MultipartForm::addField(const std::string& name, const std::string& value) {
    _parts.push_back({"Content-Disposition: form-data; name=" + quoted(name) + "\r\n", value});
}

void MultipartForm::addFile(const std::string& name, const std::string& fileName,
                            const std::string& contentType, const std::string& content) {
    _parts.push_back({"Content-Disposition: form-data; name=" + quoted(name) +
                          "; filename=" + quoted(fileName) + "\r\nContent-Type: " + contentType +
                          "\r\n",
                      content});
}

MultipartForm::Encoded MultipartForm::encode() const {
    std::string boundary;
    bool clashes = true;
    while (clashes) {
        boundary = randomBoundary();
        clashes = false;
        for (const Part& part : _parts) {
            // One part that contains the candidate is enough to draw again, since a reader could
            // take it for the end of that part.
            clashes = clashes || part.content.find(boundary) != std::string::npos;
        }
    }
    Encoded encoded;
    encoded.contentType = "multipart/form-data; boundary=" + boundary;
    for (const Part& part : _parts) {
        encoded.body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.content + "\r\n";
    }
    encoded.body += "--" + boundary + "--\r\n";
    return encoded;
}

}  // namespace crashpad::handler
