/*
 * Reads small system text files and picks facts out of them. The path goes through systemPath() in
 * readFile(), on which the line, variable and locale helpers are built. A file that cannot be read
 * shows as nullopt there, but as no lines or an empty string further up.
 */
#include "macos/linux/FactFiles.h"

#include "macos/SystemRoot.h"

#include <fstream>
#include <sstream>

namespace macos::facts {

std::optional<std::string> readFile(const std::string& absolutePath) {
    std::ifstream in(systemPath(absolutePath), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file gives an empty string, which callers can tell from a failed read.
    if (in.bad()) {
        return std::nullopt;
    }
    return content.str();
}

std::vector<std::string> readLines(const std::string& absolutePath) {
    std::vector<std::string> lines;
    const auto content = readFile(absolutePath);
    if (!content) {
        return lines;
    }
    std::istringstream in(*content);
    std::string line;
    // A final newline adds no empty line: "a\nb\n" gives two lines. A carriage return stays on its
    // line.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string firstLine(const std::string& absolutePath) {
    const auto lines = readLines(absolutePath);
    if (lines.empty()) {
        return {};
    }
    // Only the end is trimmed; leading blanks stay, unlike with trim().
    const auto end = lines.front().find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : lines.front().substr(0, end + 1);
}

namespace {

// Shell quoting as these files use it: "double" with backslash escapes,
// 'single' taken literally, or a bare word.
std::string unquote(const std::string& raw) {
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
        return raw.substr(1, raw.size() - 2);
    }
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string value;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            // The backslash is dropped and the next character kept, so "a\"b" gives a"b. A
            // backslash just before the closing quote stays as it is.
            if (raw[i] == '\\' && i + 2 < raw.size()) {
                ++i;
            }
            value += raw[i];
        }
        return value;
    }
    return raw;
}

}  // namespace

std::optional<std::string> shellVariable(const std::string& absolutePath, const std::string& key) {
    std::optional<std::string> value;
    for (const auto& line : readLines(absolutePath)) {
        const std::string entry = trim(line);
        // The '=' must follow the key directly, so LANG does not match a LANGUAGE= line. The size
        // test keeps that index in range.
        if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
            entry[key.size()] == '=') {
            // A later assignment wins, as when the shell sources the file.
            value = unquote(trim(entry.substr(key.size() + 1)));
        }
    }
    return value;
}

// The product, or nullopt when it does not fit in 64 bits: 4 and 1024 give 4096, while 2^63 and 2
// give nothing.
std::optional<std::uint64_t> scaled(std::uint64_t value, std::uint64_t factor) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(value, factor, &product)) {
        return std::nullopt;
    }
    return product;
}

std::string systemLocale() {
    for (const char* file : {"/etc/locale.conf", "/etc/default/locale"}) {
        const auto lang = shellVariable(file, "LANG");
        if (lang) {
            // Cuts the encoding and modifier: "en_US.UTF-8" gives "en_US", and a value without
            // either is kept whole. The first file that sets LANG decides, even if it sets it to
            // nothing.
            return lang->substr(0, lang->find_first_of(".@"));
        }
    }
    return {};
}

}  // namespace macos::facts
