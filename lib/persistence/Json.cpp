#include "persistence/Json.h"

#include "persistence/JsonParse.h"

#include <cstring>
#include <limits>

#include <boost/locale/encoding_utf.hpp>

namespace persistence {

static_assert(sizeof(wchar_t) == 4, "wide texts hold one code point per character");

std::string wideToUtf8(const std::wstring& text) {
    return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

std::wstring utf8ToWide(const char* text, std::size_t length) {
    return boost::locale::conv::utf_to_utf<wchar_t>(text, text + length, boost::locale::conv::skip);
}

ParsedJson::ParsedJson(const std::string& text)
    : _allocator(_pool, sizeof(_pool)),
      _document(&_allocator),
      // The document's pool frees nothing value by value and readers never
      // walk members they do not know, so any depth is read.
      _result(parseTerminatedJson(_document, text.c_str(), std::strlen(text.c_str()),
                                  std::numeric_limits<unsigned>::max())) {}

}  // namespace persistence
