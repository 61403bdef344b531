#include "interprocess/PayloadMasking.h"

#include "persistence/JsonParse.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace interprocess {
namespace {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

constexpr const char* kMask = "***";
// Deeper texts are not walked (nor written back, which would recurse); they
// are shown as a whole as "***".
constexpr int kMaxDepth = 64;

struct Walk {
    bool masked = false;
    bool tooDeep = false;
};

using Names = std::vector<std::string>;

bool isSecretName(const Value& name, const Names& names) {
    // Up to a zero byte in the name: more is masked rather than less.
    const std::string text(name.GetString());
    return std::find(names.begin(), names.end(), text) != names.end();
}

std::optional<std::string> maskText(const std::string& text, const Names& names, int depth);

void maskValue(Value& value, Allocator& allocator, const Names& names, int depth, Walk& walk) {
    if (depth > kMaxDepth) {
        walk.tooDeep = true;
        return;
    }
    if (value.IsObject()) {
        for (auto& member : value.GetObject()) {
            if (isSecretName(member.name, names)) {
                member.value.SetString(kMask, allocator);
                walk.masked = true;
            } else {
                maskValue(member.value, allocator, names, depth + 1, walk);
            }
        }
    } else if (value.IsArray()) {
        for (auto& element : value.GetArray()) {
            maskValue(element, allocator, names, depth + 1, walk);
        }
    } else if (value.IsString()) {
        const auto nested = maskText(std::string(value.GetString(), value.GetStringLength()), names, depth + 1);
        if (nested) {
            value.SetString(nested->c_str(), static_cast<rapidjson::SizeType>(nested->size()), allocator);
            walk.masked = true;
        }
    }
}

// The masked text, or nothing when the text is not a JSON object, array or
// string, or holds no secret. The text is read as its receivers read it
// (persistence::ParsedJson): up to its first zero byte, stray byte-order-mark
// bytes in front skipped, so that no payload they act on shows its secrets.
std::optional<std::string> maskText(const std::string& text, const Names& names, int depth) {
    rapidjson::Document document;
    // The walk below stops at its own depth, and the document's pool frees
    // nothing value by value: any nesting may be read.
    const rapidjson::ParseResult parsed = persistence::parseJson(document, text.c_str(), std::strlen(text.c_str()),
                                                                 std::numeric_limits<unsigned>::max());
    if (parsed.IsError() || !(document.IsObject() || document.IsArray() || document.IsString())) {
        return std::nullopt;
    }
    Walk walk;
    maskValue(document, document.GetAllocator(), names, depth, walk);
    if (walk.tooDeep) {
        return std::string(kMask);
    }
    if (!walk.masked) {
        return std::nullopt;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string maskPayload(const std::string& text) {
    // "text" is the clipboard's, which may hold anything the user copied.
    static const Names ipcSecrets{"password", "pinCode", "text"};
    return maskMembers(text, ipcSecrets);
}

std::string maskMembers(const std::string& text, const std::vector<std::string>& names) {
    return maskText(text, names, 0).value_or(text);
}

}  // namespace interprocess
