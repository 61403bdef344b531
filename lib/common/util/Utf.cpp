/*
 * Converts between UTF-8 and UTF-32 with Boost.Locale, which tells the encodings apart by
 * character size; the assertion pins wchar_t to four bytes.
 */
#include "common/util/Utf.h"

#include <boost/locale/encoding_utf.hpp>

namespace common::util {

static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code points");

std::string toString(const std::wstring& text) {
    return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

std::wstring toWideString(const std::string& text) {
    return boost::locale::conv::utf_to_utf<wchar_t>(text, boost::locale::conv::skip);
}

}  // namespace common::util
