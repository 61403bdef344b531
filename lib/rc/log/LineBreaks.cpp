#include "rc/log/LineBreaks.h"

namespace rc {

std::string withoutCrLf(const char* text, std::size_t length) {
    // An LF that meets a kept CR takes it out; whatever that uncovers can
    // pair with what follows, as removing the pairs again and again would.
    std::string kept;
    kept.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && !kept.empty() && kept.back() == '\r') {
            kept.pop_back();
        } else {
            kept.push_back(text[i]);
        }
    }
    return kept;
}

}  // namespace rc
