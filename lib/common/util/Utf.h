#pragma once

#include <string>

namespace common::util {

// Wide strings hold one UTF-32 code point per element. Neither conversion
// fails: code points above 0x10FFFF, surrogates and broken UTF-8 sequences are
// skipped.
std::string toString(const std::wstring& text);
std::wstring toWideString(const std::string& text);

}  // namespace common::util
