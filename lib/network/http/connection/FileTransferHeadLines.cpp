/*
 * Parses head lines through an input stream laid over the receive buffer, so whatever is read is
 * also consumed and the next call goes on where the last one stopped. Nothing here waits for more
 * bytes: the lines wanted have to be buffered before the call. A status line that is turned down
 * has still lost the bytes read from it.
 */
#include "network/http/connection/FileTransferHeadLines.h"

#include <istream>
#include <string>

namespace network {

namespace {

constexpr const char* kLeadingSpace = " \t\r\n\v\f";

std::string withoutLeadingSpace(const std::string& text) {
    const std::size_t start = text.find_first_not_of(kLeadingSpace);
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

bool TakeTransferStatusLine(boost::asio::streambuf& buffer, HTTPVersion& version, std::uint32_t& status) {
    std::istream in(&buffer);
    std::string token;
    unsigned long long code = 0;
    std::string rest;
    // getline sets the end-of-file state when the bytes run out before an LF, so this last test
    // turns down a line that has not fully arrived.
    if (!(in >> token) || !(in >> code) || !std::getline(in, rest) || in.eof()) {
        return false;
    }
    if (token.compare(0, 5, "HTTP/") != 0 || code < 100 || code > 999) {
        return false;
    }
    const std::string number = token.substr(5);
    version = number == "1.1" ? HTTPVersion::HTTP_1_1 : number == "1.0" ? HTTPVersion::HTTP_1_0
                                                                        : HTTPVersion::Unrecognised;
    status = static_cast<std::uint32_t>(code);
    return true;
}

void TakeTransferHeaderLines(boost::asio::streambuf& buffer, HTTPHeaderList& headers) {
    std::istream in(&buffer);
    std::string line;
    while (buffer.size() != 0 && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            headers.Add(line, withoutLeadingSpace(line));
        } else {
            // Later colons stay in the value: "Host: a:80" gives the name "Host" and the value
            // "a:80".
            headers.Add(line.substr(0, colon), withoutLeadingSpace(line.substr(colon + 1)));
        }
    }
}

}  // namespace network
