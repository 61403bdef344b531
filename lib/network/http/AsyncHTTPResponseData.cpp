#include "network/http/AsyncHTTPResponseData.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "network/url/SecretNames.h"
#include "network/url/URLForLog.h"

#include <algorithm>
#include <istream>
#include <string>

namespace network {

namespace {

// One line up to and including the next LF, which is dropped; false when
// nothing could be read.
bool readLine(boost::asio::streambuf& buffer, std::string& line) {
    std::istream stream(&buffer);
    return static_cast<bool>(std::getline(stream, line));
}

bool isStatusSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The first two blank-separated fields: the version token and the decimal
// number at the start of the second (0 when it starts with no digit or the
// number does not fit).
void splitStatusLine(const std::string& line, std::string& version, std::uint32_t& status) {
    std::size_t at = 0;
    while (at < line.size() && isStatusSpace(line[at])) {
        ++at;
    }
    const std::size_t versionStart = at;
    while (at < line.size() && !isStatusSpace(line[at])) {
        ++at;
    }
    version = line.substr(versionStart, at - versionStart);
    while (at < line.size() && isStatusSpace(line[at])) {
        ++at;
    }
    std::uint64_t value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(line[at] - '0');
        if (value > 0xFFFFFFFFu) {
            status = 0;
            return;
        }
    }
    status = static_cast<std::uint32_t>(value);
}

constexpr std::uint32_t kLowestStatus = 100;
constexpr std::size_t kFirstBodyPart = 64 * 1024;
constexpr std::size_t kLargestBodyGrowth = 64 * 1024 * 1024;
constexpr std::uint32_t kHighestStatus = 999;

}  // namespace

AsyncHTTPResponseData::AsyncHTTPResponseData(URL url)
    : _url(std::move(url)), _logger(common::ILogger::create("AsyncHTTPResponseData")) {
    _logger->debug("HTTP response data context created.");
}

AsyncHTTPResponseData::~AsyncHTTPResponseData() {
    _logger->debug("HTTP response data context released.");
}

bool AsyncHTTPResponseData::ParseStatusLine() {
    std::string line;
    const bool read = readLine(_receiveBuffer, line);
    std::string version;
    std::uint32_t status = 0;
    if (read) {
        splitStatusLine(line, version, status);
    }
    const std::string shown = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    _logger->debug("%s", ("HTTP response status line:\n" + common::foreignTextForLog(shown)).c_str());

    const bool valid = read && version.size() >= 6 && version.compare(0, 5, "HTTP/") == 0 &&
                       status >= kLowestStatus && status <= kHighestStatus;
    if (!valid) {
        _logger->error("%s", ("Invalid response received from <" + URLForLog(_url) + ">").c_str());
        return false;
    }
    const std::string number = version.substr(5);
    _version = number == "1.1" ? HTTPVersion::HTTP_1_1 : number == "1.0" ? HTTPVersion::HTTP_1_0 : HTTPVersion::Unrecognised;
    _status = status;
    return true;
}

void AsyncHTTPResponseData::ParseHeaders() {
    std::string dump;
    bool setsCookies = false;
    // The status line before the block ended in CR LF.
    bool previousEndedInCR = true;
    std::string line;
    while (readLine(_receiveBuffer, line)) {
        const bool endsInCR = !line.empty() && line.back() == '\r';
        if (endsInCR) {
            line.pop_back();
        }
        if (line.empty()) {
            if (endsInCR && previousEndedInCR) {
                break;
            }
            previousEndedInCR = endsInCR;
            continue;
        }
        previousEndedInCR = endsInCR;
        // A CR inside a line ends it for some readers and not for others: as
        // a blank it cannot carry a header or a request line of its own into
        // a cookie or a redirect target taken from the value.
        std::replace(line.begin(), line.end(), '\r', ' ');

        const std::size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        if (colon != std::string::npos && HTTPEqualsIgnoringCase(name, "Set-Cookie")) {
            setsCookies = true;
        } else if (colon == std::string::npos || !IsSecretName(name)) {
            dump += common::foreignTextForLog(line);
            dump += '\n';
        }
        if (colon == std::string::npos) {
            continue;
        }
        const std::size_t valueStart = line.find_first_not_of(" \t\r\n\v\f", colon + 1);
        _headers.Add(line.substr(0, colon), valueStart == std::string::npos ? std::string() : line.substr(valueStart));
    }
    _logger->debug("%s", ("HTTP response headers:\n " + dump).c_str());
    if (setsCookies) {
        _logger->debug("HTTP 'Set-Cookie' response headers omitted from log.");
    }
}

}  // namespace network

namespace network {

void AsyncHTTPResponseData::DiscardInterimResponse() {
    _version = HTTPVersion::Unrecognised;
    _status = 0;
    _headers = HTTPHeaderList();
}

std::uint64_t AsyncHTTPResponseData::BodySize() const {
    std::uint64_t size = 0;
    for (const Body& part : _bodyParts) {
        size += part.size();
    }
    return size;
}

AsyncHTTPResponseData::Body& AsyncHTTPResponseData::BodyRoom(std::size_t room) {
    if (_bodyParts.empty()) {
        _bodyParts.emplace_back();
    }
    Body& part = _bodyParts.back();
    const std::size_t held = part.size();
    if (part.capacity() - held < room) {
        part.reserve(std::max({held + room, held + std::min(held, kLargestBodyGrowth), kFirstBodyPart}));
    }
    return part;
}

}  // namespace network
