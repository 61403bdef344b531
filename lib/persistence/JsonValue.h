#pragma once

#include "persistence/JsonAllocator.h"

#include <rapidjson/document.h>

#include <string>

namespace persistence {

// A JSON string that refers to the text instead of copying it into the
// document: the text must stay unchanged until the document is written out.
inline rapidjson::Value stringReference(const std::string& text) {
    return rapidjson::Value(rapidjson::StringRef(text.data(), static_cast<rapidjson::SizeType>(text.size())));
}

}  // namespace persistence
