#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace network {

// Every byte but ASCII letters, digits and "-._~" becomes "%" and two
// upper-case hexadecimal digits.
std::string EncodeURL(const std::string& text);

// "+" becomes a space and "%xx" the byte xx; out is cleared first. False for
// an escape cut off by the end or without a number, with out holding what was
// decoded before it. The two bytes after "%" are read as a stream reads a
// hexadecimal number (leading blanks, a sign, then the digits that follow),
// and the walk goes on after both bytes whatever part of them was used.
bool DecodeURL(const std::string& text, std::string& out);

// The encoded name, and "=" with the encoded value when the value is not empty.
void EncodeQueryStringPair(std::ostream& os, const std::string& name, const std::string& value);
// path, then "?" and the pairs joined by "&" when there are any, then "#" and
// the fragment when it is not empty; path and fragment are written unchanged.
void EncodeHTTPGetString(std::ostream& os, std::string path, std::vector<std::pair<std::string, std::string>> query,
                         std::string fragment);

// The text between the first "?" and the "#" after it (or the end).
std::string GetQueryStringFromURL(const std::string& text);
// The text after the first "#".
std::string GetFragmentFromURL(const std::string& text);

}  // namespace network
