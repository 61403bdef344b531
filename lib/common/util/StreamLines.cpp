/*
 * Waits with poll, reads what has come into one buffer and passes complete lines on before waiting
 * again. Text still buffered when the handler stops or the time runs out is dropped; at the
 * stream's end it is handed over.
 */
#include "common/util/StreamLines.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace common::util {

StreamLinesEnd readStreamLines(std::FILE* stream, std::chrono::steady_clock::time_point deadline,
                               std::size_t maxLength, const std::function<bool(const std::string& line)>& handler) {
    if (stream == nullptr) {
        return StreamLinesEnd::Ended;
    }
    const int descriptor = ::fileno(stream);
    std::string buffered;
    // Hands over every whole line (or full piece) buffered; false once the
    // handler wants no more.
    const auto deliver = [&]() {
        for (;;) {
            const std::size_t end = buffered.find('\n');
            std::size_t take = end;
            std::size_t skip = 1;
            // With maxLength 4, "abcdefg\n" gives "abcd" and then "efg"; skip is 0 for a piece
            // because no newline follows it to be removed.
            if (end == std::string::npos || end > maxLength) {
                // A zero maxLength has to wait here: pieces of no characters would repeat forever.
                if (buffered.size() < maxLength || maxLength == 0) {
                    return true;
                }
                take = maxLength;
                skip = 0;
            }
            const std::string line = buffered.substr(0, take);
            buffered.erase(0, take + skip);
            if (!handler(line)) {
                return false;
            }
        }
    };
    for (;;) {
        // Worked out anew in each round, so interruptions and a slow trickle of data do not extend
        // the deadline. Less than a millisecond counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return StreamLinesEnd::TimedOut;
        }
        pollfd readable{descriptor, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return StreamLinesEnd::TimedOut;
        }
        char chunk[512];
        // A failed poll is treated like a failed read and ends the stream.
        const ssize_t count = ready < 0 ? -1 : ::read(descriptor, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (!buffered.empty()) {
                handler(buffered);
            }
            return StreamLinesEnd::Ended;
        }
        buffered.append(chunk, static_cast<std::size_t>(count));
        if (!deliver()) {
            return StreamLinesEnd::Stopped;
        }
    }
}

}  // namespace common::util
