// Masking of sensitive values. They reach messages as the JSON object
// {"sensitive":"<value>"}, often inside a JSON text that is itself quoted in
// another JSON string, so the object may stand escaped once or more:
// {\"sensitive\":\"<value>\"}. The value ends at the closing quote of its own
// string; a "}" or an escaped quote inside the value is part of it.
#include "common/logging/ILoggerSink.h"

#include <cstring>

namespace common {

namespace {

constexpr const char kKey[] = "sensitive";
constexpr std::size_t kKeyLength = sizeof(kKey) - 1;
constexpr const char kMask[] = "***";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t backslashRunBefore(const std::string& text, std::size_t pos, std::size_t floor) {
    std::size_t run = 0;
    while (pos > floor && text[pos - 1] == '\\') {
        --pos;
        ++run;
    }
    return run;
}

// A sensitive object's opening brace, where its value starts, and how many
// backslashes escape each of its own quotes (0 plain, 1 once quoted, 3 twice).
struct SensitiveObject {
    std::size_t open;
    std::size_t value;
    std::size_t escapes;
};

bool findSensitiveObject(const std::string& text, std::size_t from, SensitiveObject& found) {
    for (std::size_t key = text.find(kKey, from); key != std::string::npos; key = text.find(kKey, key + 1)) {
        if (key == 0 || text[key - 1] != '"') {
            continue;
        }
        const std::size_t quote = key - 1;
        const std::size_t before = backslashRunBefore(text, quote, from);
        if (quote < before + 1 || text[quote - before - 1] != '{') {
            continue;
        }
        std::size_t after = key + kKeyLength;
        std::size_t escapes = 0;
        while (after < text.size() && text[after] == '\\') {
            ++after;
            ++escapes;
        }
        if (after + 1 >= text.size() || text[after] != '"' || text[after + 1] != ':') {
            continue;
        }
        found = {quote - before - 1, after + 2, escapes};
        return true;
    }
    return false;
}

// One past the end of the sensitive object: through its closing brace, or
// through the closing quote of its value when no brace follows it; the end of
// the text when the value never closes.
std::size_t sensitiveObjectEnd(const std::string& text, const SensitiveObject& object) {
    std::size_t pos = object.value;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    std::size_t run = 0;
    while (pos + run < text.size() && text[pos + run] == '\\') {
        ++run;
    }
    if (run != object.escapes || pos + run >= text.size() || text[pos + run] != '"') {
        // Not a string: nothing tells where the value ends but the next brace.
        const std::size_t brace = text.find('}', object.value);
        return brace == std::string::npos ? text.size() : brace + 1;
    }
    const std::size_t contentStart = pos + run + 1;
    // Inside the value, a backslash of the value stands as 2*escapes+2
    // backslashes and a quote of the value as 2*escapes+1 backslashes and a
    // quote; only the value's own closing quote leaves a remainder of escapes.
    const std::size_t period = 2 * object.escapes + 2;
    for (std::size_t quote = text.find('"', contentStart); quote != std::string::npos;
         quote = text.find('"', quote + 1)) {
        if (backslashRunBefore(text, quote, contentStart) % period != object.escapes) {
            continue;
        }
        std::size_t after = quote + 1;
        while (after < text.size() && isBlank(text[after])) {
            ++after;
        }
        return after < text.size() && text[after] == '}' ? after + 1 : quote + 1;
    }
    return text.size();
}

}  // namespace

std::string ILoggerSink::Record::asteriskSensitiveMessage(const std::string& text) {
    if (text.find(kKey) == std::string::npos) {
        return replaceEscapeCharachers(text);
    }
    std::string masked = text;
    SensitiveObject object{};
    std::size_t from = 0;
    while (findSensitiveObject(masked, from, object)) {
        const std::size_t end = sensitiveObjectEnd(masked, object);
        masked.replace(object.open, end - object.open, kMask);
        from = object.open + std::strlen(kMask);
    }
    return replaceEscapeCharachers(masked);
}

void ILoggerSink::Record::asteriskSensitiveMessageInPlace(std::string& text) {
    if (text.find(kKey) != std::string::npos || text.find('\\') != std::string::npos) {
        text = asteriskSensitiveMessage(text);
    }
}

std::string ILoggerSink::Record::replaceEscapeCharachers(const std::string& text) {
    if (text.find('\\') == std::string::npos) {
        return text;
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\\') {
            result += text[at++];
            continue;
        }
        std::size_t run = 0;
        while (at + run < text.size() && text[at + run] == '\\') {
            ++run;
        }
        result.append(run - run % 2, '\\');
        at += run;
    }
    return result;
}

}  // namespace common
