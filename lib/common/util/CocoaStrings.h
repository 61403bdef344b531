#pragma once

#include "macos/CoreFoundation.h"

#include <string>
#include <vector>

namespace common::util {

// Between the platform's string objects and the program's texts: UTF-8 for
// narrow strings, UTF-32 (one code point per element) for wide ones. A nil
// string gives an empty text.
std::wstring toWideString(const macos::NSStringRef& string);
std::string toString(const macos::NSStringRef& string);
// Nil for text that is not well-formed.
macos::NSStringRef toCocoaString(const std::string& text);
macos::NSStringRef toCocoaString(const std::wstring& text);
// One string per text, in order; a text that is not well-formed gives an
// empty string, as an array cannot hold nil.
macos::NSArrayRef toStringArray(const std::vector<std::string>& texts);

}  // namespace common::util

namespace conversion {

// UTF-8 text, cut at the first zero character; empty for null or a failed
// conversion.
std::string cfstring_to_string(const macos::CFStringRef& string);
// UTF-32 text; empty for null or a failed conversion.
std::wstring cfstring_to_wstring(const macos::CFStringRef& string);
// The number as an int or a short; 0 for null or a value that does not fit.
int cfnumber_to_int(const macos::CFNumberRef& number);
short cfnumber_to_short(const macos::CFNumberRef& number);

}  // namespace conversion
