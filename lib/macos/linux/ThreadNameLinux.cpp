#include "macos/ThreadName.h"

#include <pthread.h>

namespace macos {

namespace {
// Linux keeps at most 15 bytes plus the terminating NUL and refuses longer
// names with ERANGE.
constexpr std::size_t kMaxThreadNameBytes = 15;
}  // namespace

void setCurrentThreadName(const std::string& name) {
    std::string cut = name.substr(0, kMaxThreadNameBytes);
    // A cut inside a UTF-8 sequence would leave a broken character: back off to
    // the start of that sequence.
    if (cut.size() < name.size()) {
        std::size_t end = cut.size();
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
            --end;
        }
        cut.resize(end);
    }
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace macos
