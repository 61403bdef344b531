/*
 * Wraps a timeval in the level, name, data and size members through which Asio's set_option hands
 * an option to setsockopt.
 */
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstddef>

namespace network::socket_option {

// A socket-level time option (SO_RCVTIMEO, SO_SNDTIMEO) for Boost.Asio's
// set_option, from milliseconds.
template <int Name>
class timeval_option {
public:
    explicit timeval_option(std::chrono::milliseconds timeout) {
        // Splits into whole seconds and a rest in microseconds: 2500 ms gives 2 and 500000. Zero
        // gives a zero timeval, which the system takes as no time-out.
        _value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
        _value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    }
    template <typename Protocol>
    int level(const Protocol&) const {
        return SOL_SOCKET;
    }
    template <typename Protocol>
    int name(const Protocol&) const {
        return Name;
    }
    template <typename Protocol>
    const void* data(const Protocol&) const {
        // Points into this object, which must outlive the use of the pointer.
        return &_value;
    }
    template <typename Protocol>
    std::size_t size(const Protocol&) const {
        return sizeof(_value);
    }
    const timeval& value() const { return _value; }

private:
    timeval _value{};
};

using receive_timeout = timeval_option<SO_RCVTIMEO>;
using send_timeout = timeval_option<SO_SNDTIMEO>;

}  // namespace network::socket_option
