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

// Bytes handed over per delivery at most: small enough that the buffer
// they pass through stays in the processor's cache (with 512 KiB the
// system's copy into it cost three times as much).
constexpr std::size_t kDeliverySize = std::size_t(64) << 10;

// A read (handler set) or a write (writeHandler set).
struct Operation {
    std::size_t length = 0;
    IFileChannel::ReadHandler handler;
    const unsigned char* data = nullptr;
    std::shared_ptr<const void> owner;
    IFileChannel::WriteHandler writeHandler;

    void cancel() {
        if (writeHandler) {
            writeHandler(ECANCELED);
        } else {
            handler(true, nullptr, 0, ECANCELED);
        }
    }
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
    std::deque<Operation> queue;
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
        // device that has nothing to give or no room to take; a regular file
        // is unaffected.
        do {
            state.fd = ::open(state.path.c_str(), state.flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(state.mode));
        } while (state.fd < 0 && errno == EINTR);
        if (state.fd < 0) {
            state.openError = errno;
        }
    }
    return state.fd >= 0;
}

// Waits until the descriptor is ready for the events or the channel is
// stopped.
void waitReady(ChannelState& state, short events) {
    pollfd waits[2] = {{state.fd, events, 0}, {state.wakeFd, POLLIN, 0}};
    ::poll(waits, 2, -1);
}

void performWrite(ChannelState& state, Operation& operation) {
    if (state.stopped) {
        operation.writeHandler(ECANCELED);
        return;
    }
    if (!ensureOpen(state)) {
        operation.writeHandler(state.openError);
        return;
    }
    std::size_t written = 0;
    while (written < operation.length) {
        if (state.stopped) {
            operation.writeHandler(ECANCELED);
            return;
        }
        const ssize_t put = ::write(state.fd, operation.data + written, operation.length - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                waitReady(state, POLLOUT);
                continue;
            }
            operation.writeHandler(errno);
            return;
        }
        written += static_cast<std::size_t>(put);
    }
    operation.writeHandler(0);
}

void perform(ChannelState& state, Operation& operation, std::vector<unsigned char>& buffer) {
    if (operation.writeHandler) {
        performWrite(state, operation);
        return;
    }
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
                waitReady(state, POLLIN);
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
        Operation operation;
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
        // The handler and the bytes go here, on the worker, as the platform
        // releases its block after the last delivery; they may take the
        // channel with them.
        operation = Operation();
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
        Operation operation;
        operation.length = length;
        operation.handler = std::move(handler);
        enqueue(std::move(operation));
    }

    void write(const unsigned char* data, std::size_t size, std::shared_ptr<const void> owner,
               WriteHandler handler) override {
        Operation operation;
        operation.length = size;
        operation.data = data;
        operation.owner = std::move(owner);
        operation.writeHandler = std::move(handler);
        enqueue(std::move(operation));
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
    void enqueue(Operation&& operation) {
        {
            std::lock_guard<std::mutex> lock(_state->mutex);
            if (!_state->closed) {
                _state->queue.push_back(std::move(operation));
                _state->wake.notify_one();
                return;
            }
        }
        operation.cancel();
    }

    std::shared_ptr<ChannelState> _state;
    std::thread _worker;
};

}  // namespace

std::unique_ptr<IFileChannel> createFileChannel(const std::string& path, int flags, unsigned mode) {
    if (path.empty() || path.front() != '/') {
        return nullptr;
    }
    return std::make_unique<FileChannelLinux>(path, flags, mode);
}

}  // namespace macos
