#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace common {

// The checks of the addresses and tokens that the uploads to the
// log-collection service carry the monitoring token with. The service roles
// take a token answer from the backend only through acceptMonitoringAnswer:
// the uploads after it would carry the token to that address.

// One of the schemes, "://", a host of letters, digits, "_", "." or "-",
// (with `port`) ":" and a port from 1 to 65535, then at most one "/": no path
// or query.
bool isHostAddress(const std::string& url, std::initializer_list<const char*> schemes, bool port = false);

enum class TokenProblem { None, Size, Characters };

// A token is at most 1000 characters, all letters, digits, "=", ".", "_" or
// "-", and not empty.
constexpr std::size_t kMaxTokenLength = 1000;
TokenProblem tokenProblem(const std::string& token);

// An answer that names an address names an https address of a host (with a
// port or none), and one that holds a token holds one that passes the check
// above; an answer without them passes. False, with the reason (which never
// holds the token), otherwise.
bool acceptMonitoringAnswer(const std::string& url, const std::string& token, std::string* problem = nullptr);

}  // namespace common
