#include "persistence/Json.h"

#include <boost/locale/encoding_utf.hpp>

namespace persistence {

static_assert(sizeof(wchar_t) == 4, "wide texts hold one code point per character");

std::string wideToUtf8(const std::wstring& text) {
    return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

std::wstring utf8ToWide(const char* text, std::size_t length) {
    return boost::locale::conv::utf_to_utf<wchar_t>(text, text + length, boost::locale::conv::skip);
}

ParsedJson::ParsedJson(const std::string& text) : _allocator(_pool, sizeof(_pool)), _document(&_allocator) {
    // The iterative parser takes the same texts as the default one.
    _document.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(text.c_str());
}

}  // namespace persistence
