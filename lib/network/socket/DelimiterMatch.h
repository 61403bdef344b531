#pragma once

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace network {

// The match condition of a read until a delimiter that tells of each read
// as it comes (Boost's own delimiter form has no hook for that): a header
// trickling in byte by byte is a transfer that moves.
class DelimiterMatch {
public:
    using iterator = boost::asio::buffers_iterator<boost::asio::streambuf::const_buffers_type>;
    using result_type = std::pair<iterator, bool>;

    DelimiterMatch(std::string delimiter, std::function<void()> onRead)
        : _delimiter(std::move(delimiter)), _onRead(std::move(onRead)) {}

    // The end of the first delimiter in the data; else where a delimiter cut
    // off by the end of the data could begin, for the search to go on there.
    result_type operator()(iterator begin, iterator end) const {
        if (_onRead) {
            _onRead();
        }
        for (iterator start = begin; start != end; ++start) {
            iterator at = start;
            std::size_t matched = 0;
            while (matched < _delimiter.size() && at != end && *at == _delimiter[matched]) {
                ++at;
                ++matched;
            }
            if (matched == _delimiter.size()) {
                return {at, true};
            }
            if (at == end) {
                return {start, false};
            }
        }
        return {end, false};
    }

private:
    std::string _delimiter;
    std::function<void()> _onRead;
};

}  // namespace network

namespace boost::asio {
template <>
struct is_match_condition<network::DelimiterMatch> : std::true_type {};
}  // namespace boost::asio
