#include "network/url/URL.h"

#include "network/url/HexDigit.h"

#include <cstring>

// A hand-written recursive-descent parser of a fixed grammar, read as a
// parsing-expression grammar: alternatives in order, greedy runs, an optional
// element that fails consumes nothing, and a parsed element is kept in the URL
// even when a later one fails. After host[:port] only "/", "?", "#" or the end
// may follow: "http://a:b@host/" or "http://a_b.c/" must not pass with host
// "a", since whoever checks the host would check another host than the one a
// full URL parser connects to.

namespace network {

namespace {

constexpr std::uint32_t kMaxPort = 65535;

class Cursor {
public:
    explicit Cursor(const std::string& text) : _at(text.data()), _end(text.data() + text.size()) {}

    bool atEnd() const { return _at == _end; }
    // The next byte, or 0 at the end (no rule accepts 0 at a place where the
    // end is tested separately).
    char peek(std::size_t ahead = 0) const { return static_cast<std::size_t>(_end - _at) > ahead ? _at[ahead] : '\0'; }
    bool accept(char c) {
        if (!atEnd() && *_at == c) {
            ++_at;
            return true;
        }
        return false;
    }
    bool accept(const char* literal) {
        const std::size_t length = std::strlen(literal);
        if (static_cast<std::size_t>(_end - _at) >= length && std::memcmp(_at, literal, length) == 0) {
            _at += length;
            return true;
        }
        return false;
    }
    // The longest run of bytes for which inSet holds.
    template <typename Predicate>
    std::string run(Predicate inSet) {
        const char* start = _at;
        while (!atEnd() && inSet(static_cast<unsigned char>(*_at))) {
            ++_at;
        }
        return std::string(start, _at);
    }
    void advance(std::size_t count) { _at += count; }

private:
    const char* _at;
    const char* _end;
};

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHostByte(unsigned char c) {
    return isAlnum(c) || c == '.' || c == '-';
}

bool isPathByte(unsigned char c) {
    return isAlnum(c) || c == '/' || (c != '\0' && std::strchr("%._~!$&'()*+,;=:@-", c) != nullptr);
}

bool isFragmentByte(unsigned char c) {
    return isAlnum(c) || (c != '\0' && std::strchr("%!$&'()*+,;=._~:@/?-", c) != nullptr);
}

// "http", "ftp" or "ws", an optional "s", then ":". The letters matched stay
// in scheme when the ":" is missing.
void parseScheme(Cursor& cursor, std::string& scheme) {
    Cursor start = cursor;
    for (const char* name : {"http", "ftp", "ws"}) {
        if (cursor.accept(name)) {
            scheme = name;
            if (cursor.accept('s')) {
                scheme += 's';
            }
            if (cursor.accept(':')) {
                return;
            }
            break;
        }
    }
    cursor = start;
}

// ":" and a decimal port number; the port stays untouched and nothing is
// consumed when no number follows or it does not fit a TCP port.
void parsePort(Cursor& cursor, std::uint32_t& port) {
    Cursor start = cursor;
    if (!cursor.accept(':')) {
        return;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c = cursor.peek(); c >= '0' && c <= '9'; c = cursor.peek()) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > kMaxPort) {
            cursor = start;
            return;
        }
        cursor.advance(1);
        ++digits;
    }
    if (digits == 0) {
        cursor = start;
        return;
    }
    port = static_cast<std::uint32_t>(value);
}

// One byte of a query name or value, decoded: any byte but "% ?=&#", or "%"
// with two hexadecimal digits.
bool parseUnit(Cursor& cursor, std::string& into) {
    const char c = cursor.peek();
    if (cursor.atEnd()) {
        return false;
    }
    if (c == '%') {
        const int high = detail::hexDigitValue(cursor.peek(1));
        const int low = detail::hexDigitValue(cursor.peek(2));
        if (high < 0 || low < 0) {
            return false;
        }
        into.push_back(static_cast<char>(high * 16 + low));
        cursor.advance(3);
        return true;
    }
    if (std::memchr(" ?=&#", c, 5) != nullptr) {
        return false;
    }
    into.push_back(c);
    cursor.advance(1);
    return true;
}

// A name of at least one unit, then optionally "=" and a value of any
// number of units.
bool parsePair(Cursor& cursor, URL::QueryPair& pair) {
    pair = URL::QueryPair();
    while (parseUnit(cursor, pair.first)) {
    }
    if (pair.first.empty()) {
        return false;
    }
    if (cursor.accept('=')) {
        while (parseUnit(cursor, pair.second)) {
        }
    }
    return true;
}

// "?" and pairs separated by "&"; an "&" not followed by a pair is left
// unconsumed, as is a "?" not followed by one.
void parseQuery(Cursor& cursor, std::vector<URL::QueryPair>& query) {
    Cursor start = cursor;
    if (!cursor.accept('?')) {
        return;
    }
    URL::QueryPair pair;
    if (!parsePair(cursor, pair)) {
        cursor = start;
        return;
    }
    query.push_back(std::move(pair));
    for (;;) {
        Cursor beforeSeparator = cursor;
        if (!cursor.accept('&')) {
            return;
        }
        if (!parsePair(cursor, pair)) {
            cursor = beforeSeparator;
            return;
        }
        query.push_back(std::move(pair));
    }
}

}  // namespace

bool ParseURL(const std::string& text, URL& url) {
    Cursor cursor(text);
    parseScheme(cursor, url.scheme);
    if (!cursor.accept("//")) {
        return false;
    }
    std::string host = cursor.run(isHostByte);
    if (host.empty()) {
        return false;
    }
    url.host = std::move(host);
    parsePort(cursor, url.port);
    const char next = cursor.peek();
    if (!cursor.atEnd() && next != '/' && next != '?' && next != '#') {
        return false;
    }
    url.path = cursor.run(isPathByte);
    parseQuery(cursor, url.query);
    if (cursor.accept('#')) {
        url.fragment = cursor.run(isFragmentByte);
    }
    return cursor.atEnd();
}

}  // namespace network
