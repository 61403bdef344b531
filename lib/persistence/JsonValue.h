#pragma once

#include <rapidjson/document.h>

#include <string>

namespace persistence {

// The allocator of every document the framework builds or parses. A type
// with its own ToJSON receives the one of the document it writes into.
using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

// A JSON string that refers to the text instead of copying it into the
// document: the text must stay unchanged until the document is written out.
inline rapidjson::Value stringReference(const std::string& text) {
    return rapidjson::Value(rapidjson::StringRef(text.data(), static_cast<rapidjson::SizeType>(text.size())));
}

}  // namespace persistence
