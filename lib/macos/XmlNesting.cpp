/*
 * Walks the text once with a single pointer and a depth counter, without recursion, so its own
 * stack use does not grow with the nesting. The skip helpers take that pointer by reference and
 * move it past one construct, returning false where the walk must end. Start tags raise the depth,
 * end tags lower it, and the deepest level reached before a stop is the result.
 */
#include "macos/XmlNesting.h"

#include <algorithm>
#include <cstring>

namespace macos {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The parser's character classes: names run to a blank, "/", ">" or "?";
// attribute names also stop at "!", "<" and "=".
bool isNameCharacter(char c) {
    return c != '\0' && !isBlank(c) && c != '/' && c != '>' && c != '?';
}

bool isAttributeNameCharacter(char c) {
    return isNameCharacter(c) && c != '!' && c != '<' && c != '=';
}

void skipBlanks(const char*& p) {
    while (isBlank(*p)) {
        ++p;
    }
}

// Past the next `end`; false when the text ends first.
bool skipPast(const char*& p, const char* end) {
    const char* found = std::strstr(p, end);
    if (found == nullptr) {
        return false;
    }
    p = found + std::strlen(end);
    return true;
}

// Past a DOCTYPE's ">", passing over its bracketed internal subset.
bool skipDoctype(const char*& p) {
    while (*p != '>') {
        if (*p == '\0') {
            return false;
        }
        if (*p++ != '[') {
            continue;
        }
        // The closing bracket is stepped over by the loop's own ++p. A ">" in here does not end
        // the DOCTYPE: in "<!DOCTYPE a [<!ENTITY b 'c'>]>" only the last one does.
        for (int brackets = 1; brackets > 0; ++p) {
            if (*p == '\0') {
                return false;
            }
            brackets += *p == '[' ? 1 : *p == ']' ? -1 : 0;
        }
    }
    ++p;
    return true;
}

// Past a start tag's attributes; false where the parser would throw.
bool skipAttributes(const char*& p) {
    while (isAttributeNameCharacter(*p)) {
        while (isAttributeNameCharacter(*p)) {
            ++p;
        }
        skipBlanks(p);
        // At the end of the text this steps past the zero byte, but the false return ends the walk
        // before p is read again.
        if (*p++ != '=') {
            return false;
        }
        skipBlanks(p);
        const char quote = *p++;
        if (quote != '"' && quote != '\'') {
            return false;
        }
        while (*p != quote) {
            if (*p++ == '\0') {
                return false;
            }
        }
        ++p;
        skipBlanks(p);
    }
    return true;
}

}  // namespace

std::size_t xmlNestingDepth(const std::string& xml, std::size_t limit) {
    const char* p = xml.c_str();
    if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) {
        p += 3;
    }
    std::size_t depth = 0;
    std::size_t deepest = 0;
    // Each pass adds one level at most, so the result stays within limit + 1: with limit 2, four
    // nested start tags give 3.
    while (deepest <= limit) {
        if (depth == 0) {
            skipBlanks(p);
            if (*p != '<') {
                break;  // the end, or text outside the root that the parser refuses
            }
        } else {
            while (*p != '<') {  // character data
                if (*p++ == '\0') {
                    return deepest;
                }
            }
            if (p[1] == '/') {  // an end tag closes the innermost element
                p += 2;
                while (isNameCharacter(*p)) {
                    ++p;
                }
                skipBlanks(p);
                if (*p++ != '>') {
                    break;
                }
                // The depth is at least 1 in this branch, so it cannot wrap below zero. The name
                // is not compared with the start tag's.
                --depth;
                continue;
            }
        }
        ++p;  // past "<"
        if (*p == '?') {
            if (!skipPast(++p, "?>")) {
                break;
            }
        } else if (*p == '!') {
            // Each offset passes the opening mark first, so "<!-->" is not taken as a closed
            // comment: its "-->" must come later.
            const bool skipped = std::strncmp(p, "!--", 3) == 0         ? skipPast(p += 3, "-->")
                                 : std::strncmp(p, "![CDATA[", 8) == 0 ? skipPast(p += 8, "]]>")
                                 : std::strncmp(p, "!DOCTYPE", 8) == 0 && isBlank(p[8]) ? skipDoctype(p += 9)
                                                                                         : skipPast(++p, ">");
            if (!skipped) {
                break;
            }
        } else {
            const char* name = p;
            while (isNameCharacter(*p)) {
                ++p;
            }
            if (p == name) {
                break;
            }
            skipBlanks(p);
            if (!skipAttributes(p)) {
                break;
            }
            if (*p == '>') {
                ++p;
                deepest = std::max(deepest, ++depth);
            } else if (p[0] == '/' && p[1] == '>') {
                p += 2;
                // An empty element counts as a level but leaves nothing open: "<a><b/></a>" gives
                // 2, with the depth still 1 after b.
                deepest = std::max(deepest, depth + 1);
            } else {
                break;
            }
        }
    }
    return deepest;
}

}  // namespace macos
