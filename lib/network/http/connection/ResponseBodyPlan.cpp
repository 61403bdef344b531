/*
 * Turns status, request kind and headers into one plan for reading the body. The status and the
 * request kind are judged first, since they can rule out a body whatever the headers say; then the
 * header lists are split into items and chunked, a fixed length and reading until the close are
 * tried in that order.
 */
#include "network/http/connection/ResponseBodyPlan.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace network {

namespace {

constexpr const char* kBlanks = " \t\r\n\v\f";

std::string trimmed(const std::string& text) {
    return boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(kBlanks));
}

// The comma-separated items of every value of the header, trimmed, empty
// items dropped.
std::vector<std::string> listItems(const HTTPHeaderList& headers, const char* name) {
    std::vector<std::string> items;
    for (const std::string& value : headers.GetHeaders(name)) {
        std::size_t start = 0;
        // The <= lets the text after a last comma be looked at too. For "5, 5" the ends are 1 and
        // 4, and start then becomes 5, which ends the loop.
        while (start <= value.size()) {
            const std::size_t end = std::min(value.find(',', start), value.size());
            std::string item = trimmed(value.substr(start, end - start));
            if (!item.empty()) {
                items.push_back(std::move(item));
            }
            start = end + 1;
        }
    }
    return items;
}

std::optional<std::uint64_t> decimal(const std::string& text) {
    std::size_t at = !text.empty() && text[0] == '+' ? 1 : 0;
    if (at == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently.
        // 18446744073709551615 still passes; with a last digit of 6 the bound drops by one and the
        // number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

ResponseBodyPlan PlanResponseBody(std::uint32_t status, const HTTPHeaderList& headers, bool connect, bool head) {
    using Mode = ResponseBodyPlan::Mode;
    // Must come before the next check, which would take 101 for an ordinary status below 200.
    if (status == 101 || (connect && status >= 200 && status < 300)) {
        return {Mode::HandOver};
    }
    if (status < 200 || status == 204 || status == 304 || head) {
        return {Mode::None};
    }

    const std::vector<std::string> lengths = listItems(headers, "Content-Length");
    const std::vector<std::string> codings = listItems(headers, "Transfer-Encoding");
    // Only the last coding counts: "gzip, chunked" qualifies, "chunked, gzip" does not.
    if (!codings.empty() && HTTPEqualsIgnoringCase(codings.back(), "chunked")) {
        return {Mode::Chunked, 0, !lengths.empty()};
    }
    if (!lengths.empty()) {
        const std::optional<std::uint64_t> length = decimal(lengths.front());
        // Starts at the first item again, so a single unreadable length is caught as well. Numbers
        // are compared, not texts: "5" and "+05" agree.
        for (const std::string& other : lengths) {
            if (!length || decimal(other) != length) {
                return {Mode::BadLength};
            }
        }
        return {Mode::FixedSize, *length};
    }
    if (connect) {
        return {Mode::None};
    }
    return {Mode::UntilClose, 0, true};
}

std::optional<std::uint64_t> ContentLengthValue(const std::string& value) {
    return decimal(trimmed(value));
}

}  // namespace network
