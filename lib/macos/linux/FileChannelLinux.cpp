#include "macos/FileChannel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace macos {

namespace {

// Bytes handed over per delivery at most.
constexpr std::size_t kDeliverySize = std::size_t(512) << 10;

struct ReadOperation {
    std::size_t length = 0;
    IFileChannel::ReadHandler handler;
};

// What the worker shares with the channel: it may outlive the channel when
// the channel goes from inside one of its own handlers.
struct ChannelState {
    ChannelState(std::string path, int flags, unsigned mode)
        : path(std::move(path)), flags(flags), mode(mode), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    const std::string path;
    const int flags;
    const unsigned mode;
    // Readable once the channel is stopped: ends a wait for data (a pipe
    // with nothing in it).
    const int wakeFd;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<ReadOperation> queue;
    bool closed = false;
    std::atomic<bool> stopped{false};
    // The worker has finished and closed wakeFd.
    bool finished = false;

    // Touched by the worker only.
    int fd = -1;
    int openError = 0;
    bool openTried = false;
};

bool ensureOpen(ChannelState& state) {
    if (!state.openTried) {
        state.openTried = true;
        // Non-blocking, so that a stop also ends the wait for a pipe or
        // device that has nothing to give; a regular file is unaffected.
        do {
            state.fd = ::open(state.path.c_str(), state.flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(state.mode));
        } while (state.fd < 0 && errno == EINTR);
        if (state.fd < 0) {
            state.openError = errno;
        }
    }
    return state.fd >= 0;
}

void perform(ChannelState& state, ReadOperation& operation, std::vector<unsigned char>& buffer) {
    if (state.stopped) {
        operation.handler(true, nullptr, 0, ECANCELED);
        return;
    }
    if (!ensureOpen(state)) {
        operation.handler(true, nullptr, 0, state.openError);
        return;
    }
    std::size_t remaining = operation.length;
    if (remaining == 0) {
        operation.handler(true, nullptr, 0, 0);
        return;
    }
    for (;;) {
        if (state.stopped) {
            operation.handler(true, nullptr, 0, ECANCELED);
            return;
        }
        const std::size_t want = std::min(remaining, kDeliverySize);
        buffer.resize(std::max(buffer.size(), want));
        const ssize_t got = ::read(state.fd, buffer.data(), want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd waits[2] = {{state.fd, POLLIN, 0}, {state.wakeFd, POLLIN, 0}};
                ::poll(waits, 2, -1);
                continue;
            }
            operation.handler(true, nullptr, 0, errno);
            return;
        }
        if (got == 0) {
            operation.handler(true, nullptr, 0, 0);
            return;
        }
        remaining -= static_cast<std::size_t>(got);
        operation.handler(remaining == 0, buffer.data(), static_cast<std::size_t>(got), 0);
        if (remaining == 0) {
            return;
        }
    }
}

void serve(std::shared_ptr<ChannelState> state) {
    std::vector<unsigned char> buffer;
    for (;;) {
        ReadOperation operation;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return !state->queue.empty() || state->closed; });
            if (state->queue.empty()) {
                break;
            }
            operation = std::move(state->queue.front());
            state->queue.pop_front();
        }
        perform(*state, operation, buffer);
        // The handler goes here, on the worker, as the platform releases its
        // block after the last delivery; it may take the channel with it.
        operation = ReadOperation();
    }
    if (state->fd >= 0) {
        ::close(state->fd);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    if (state->wakeFd >= 0) {
        ::close(state->wakeFd);
    }
}

class FileChannelLinux final : public IFileChannel {
public:
    FileChannelLinux(const std::string& path, int flags, unsigned mode)
        : _state(std::make_shared<ChannelState>(path, flags, mode)), _worker(serve, _state) {}

    ~FileChannelLinux() override {
        close(false);
        // Gone from inside one of its handlers: the worker finishes alone.
        if (_worker.get_id() == std::this_thread::get_id()) {
            _worker.detach();
        } else {
            _worker.join();
        }
    }

    void read(std::size_t length, ReadHandler handler) override {
        {
            std::lock_guard<std::mutex> lock(_state->mutex);
            if (!_state->closed) {
                _state->queue.push_back(ReadOperation{length, std::move(handler)});
                _state->wake.notify_one();
                return;
            }
        }
        handler(true, nullptr, 0, ECANCELED);
    }

    void close(bool stop) override {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->closed = true;
        if (stop && !_state->stopped.exchange(true) && !_state->finished && _state->wakeFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(_state->wakeFd, &one, sizeof(one));
        }
        _state->wake.notify_one();
    }

private:
    std::shared_ptr<ChannelState> _state;
    std::thread _worker;
};

}  // namespace

std::unique_ptr<IFileChannel> createFileChannel(const std::string& path, int flags, unsigned mode) {
    return std::make_unique<FileChannelLinux>(path, flags, mode);
}

}  // namespace macos
