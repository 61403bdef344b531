#pragma once

// The serialization framework: a structure names its members once in a
// member template Persist (see MemberVariable.h), or writes and reads itself
// with ToJSON and FromJSON, and is written as compact JSON text and read back
// strictly. Every kind of member has one JSON form, given by its
// JSONSerializer and JSONDeserializer.

#include "persistence/Archives.h"
#include "persistence/Containers.h"
#include "persistence/JsonStream.h"
#include "persistence/JsonValue.h"
#include "persistence/Scalars.h"
#include "persistence/Sensitive.h"
#include "persistence/Variant.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace persistence {

namespace detail {
// Room on the stack for the document of one message; larger documents take
// further memory from the heap.
constexpr std::size_t kDocumentPoolSize = 8192;
// The room a written text starts with, enough for most messages.
constexpr std::size_t kTextInitialSize = 512;
}  // namespace detail

// The JSON form of a value into a value of an existing document, for
// nesting a value of a type that is also written on its own.
template <typename T>
bool json_serialize(const T& value, rapidjson::Value& out, JsonAllocator& allocator) {
    return JSONSerializer<T>(allocator)(value, out);
}

// Builds the value's document and, only when every member could be written,
// feeds it to the JSON writer.
template <typename T, typename Writer>
bool json_serialize(const T& value, Writer& writer) {
    char pool[detail::kDocumentPoolSize];
    JsonAllocator allocator(pool, sizeof(pool));
    rapidjson::Value root;
    return json_serialize(value, root, allocator) && root.Accept(writer);
}

// The compact JSON text of the value (no whitespace between tokens, members
// in their order, UTF-8). On failure the text is left as it was.
template <typename T>
bool json_serialize(const T& value, std::string& text) {
    // Streamed into a text of its own, which a failed write throws away. The
    // writer's nesting and the document of any member that is built live in
    // a pool on the stack.
    char pool[detail::kDocumentPoolSize];
    JsonAllocator allocator(pool, sizeof(pool));
    detail::TextOutput output(detail::kTextInitialSize);
    rapidjson::Writer<detail::TextOutput, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> writer(output,
                                                                                                     &allocator);
    if (!detail::streamValue(writer, allocator, value)) {
        return false;
    }
    text = output.take();
    return true;
}

// The same as a value: empty when the value cannot be written.
template <typename T>
std::string json_text(const T& value) {
    std::string text;
    json_serialize(value, text);
    return text;
}

// A text parsed under the framework's strict rules: exactly one JSON value
// with nothing but whitespace after it, read up to the text's first NUL.
// Nesting depth costs no stack, so no text can exhaust it, and numbers are
// read correctly rounded (parseJson, JsonParse.h).
class ParsedJson {
public:
    explicit ParsedJson(const std::string& text);
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;

    bool ok() const { return !_result.IsError(); }
    const rapidjson::Value& root() const { return _document; }

private:
    char _pool[detail::kDocumentPoolSize];
    JsonAllocator _allocator;
    rapidjson::Document _document;
    rapidjson::ParseResult _result;
};

// Reads an object into the value in place: members missing from it keep
// their values, and after a failed read the members that did read hold the
// new values. Callers that need all or nothing read into a fresh value.
template <typename T>
bool json_deserialize(const rapidjson::Value& root, T& value) {
    return root.IsObject() && JSONDeserializer<T>()(root, value);
}

// Parses the text and reads its root, which must be an object.
template <typename T>
bool json_deserialize(const std::string& text, T& value) {
    const ParsedJson parsed(text);
    return parsed.ok() && json_deserialize(parsed.root(), value);
}

}  // namespace persistence
