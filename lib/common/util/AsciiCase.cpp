/*
 * Moves bytes from A to Z into the small range within its own copy.
 */
#include "common/util/AsciiCase.h"

namespace common::util {

std::string toLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace common::util
