#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace common {

// Formats a printf-style text whose conversions are all of the plain kinds
// most log lines use straight into `out`, as vsnprintf writes it, cut to its
// first `limit` bytes: %s, %d, %i and %u, each bare or with l, ll or z, and %%,
// with no flags, width or precision. Returns false for any other format, with
// `out` and `arguments` in no particular state; the caller then formats the
// text with vsnprintf from its own copy of the arguments.
bool formatPlainPrintf(std::string& out, std::size_t limit, const char* format, va_list arguments);

}  // namespace common
