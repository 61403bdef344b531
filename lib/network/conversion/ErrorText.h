#pragma once

#include <boost/system/error_code.hpp>

#include <string>

namespace conversion {

template <typename Target, typename Source>
struct in_place_lexical_cast;

// The text of an error for a log line's reason: the error's message, then
// for a TLS library error ": ", OpenSSL's error string and " [library,
// function, reason]", for any other error " [value]". Always succeeds.
template <>
struct in_place_lexical_cast<std::string, boost::system::error_code> {
    bool operator()(const boost::system::error_code& error, std::string& out) const;
};

// The same text as a value, for callers that need no success flag.
std::string ErrorText(const boost::system::error_code& error);

}  // namespace conversion
