/*
 * Formats and parses the annotation part of a crash report and recognises report file names. Keys
 * and values are escaped one by one when written, and unescaped only after the line has been
 * split, so the line structure never depends on what they contain.
 */
#include "crashpad/client/ReportFormat.h"

#include <sstream>

namespace crashpad::internal {

namespace {

const char kAnnotationPrefix[] = "annotation: ";
const char kBacktraceLine[] = "backtrace:";

std::string escape(const std::string& text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            default: result += c;
        }
    }
    return result;
}

std::string unescape(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept. After any other
        // backslash, a character besides n and r stands for itself, which turns a doubled
        // backslash back into one.
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const char next = text[++i];
        result += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return result;
}

}  // namespace

const char kReportSuffix[] = ".crash";

bool isReportFileName(const std::string& name) {
    const std::string suffix = kReportSuffix;
    // The strict comparison refuses a name that is nothing but the suffix, and also ensures that
    // the subtraction below can't wrap around.
    return name.size() > suffix.size() && name[0] != '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string formatAnnotationLines(const std::map<std::string, std::string>& annotations) {
    std::string lines;
    for (const auto& [key, value] : annotations) {
        lines += kAnnotationPrefix + escape(key) + "=" + escape(value) + "\n";
    }
    return lines;
}

std::map<std::string, std::string> readAnnotations(const std::string& report) {
    std::map<std::string, std::string> annotations;
    std::istringstream lines(report);
    const std::string prefix = kAnnotationPrefix;
    std::string line;
    // Stopping at the backtrace line keeps frame text from being taken for annotations.
    while (std::getline(lines, line) && line != kBacktraceLine) {
        if (line.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        // The search starts behind the prefix and takes the first "=", so "annotation: a=b=c"
        // gives key "a" and value "b=c".
        const auto equals = line.find('=', prefix.size());
        if (equals == std::string::npos) {
            continue;
        }
        annotations[unescape(line.substr(prefix.size(), equals - prefix.size()))] =
            unescape(line.substr(equals + 1));
    }
    return annotations;
}

}  // namespace crashpad::internal
