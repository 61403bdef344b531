/*
 * Reads a descriptor in pieces of 8192 bytes until end of file, retrying interrupted reads; after
 * an error the text keeps what was already appended.
 */
#include "crashpad/handler/ReadToEnd.h"

#include <cerrno>

#include <unistd.h>

namespace crashpad::handler {

bool readToEnd(int fd, std::string* text) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        text->append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace crashpad::handler
