#pragma once

#include "persistence/Archives.h"
#include "persistence/Scalars.h"
#include "persistence/TypeName.h"
#include "persistence/Variant.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

namespace persistence {

namespace detail {

// Whether T takes the general form, an object of the members its Persist
// names, with no ToJSON and no JSONSerializer of its own.
template <typename T, typename = void>
struct HasGeneralForm : std::false_type {};
template <typename T>
struct HasGeneralForm<T, std::enable_if_t<JSONSerializer<T>::kGeneralForm>>
    : std::bool_constant<!HasToJSON<T>::value && HasPersist<T>::value> {};

template <typename T>
struct IsVariant : std::false_type {};
template <typename... Alternatives>
struct IsVariant<std::variant<Alternatives...>> : std::true_type {};

// The bytes the JSON writer gives for a value's document, produced without
// building it for the kinds of the hot messages (structures of the general
// form, texts, numbers, booleans, plain enumerations and variants of such
// structures). Every other kind builds its document, with the allocator
// given, and writes that, so the text is the same byte for byte as the one
// of a document of the whole value. False when the value has no JSON form;
// the writer then holds part of a text, which the caller throws away.
template <typename T, typename Writer>
bool streamValue(Writer& writer, JsonAllocator& allocator, const T& value);

// The archive a Persist writes through when its text is streamed.
template <typename Writer>
class JsonStreamWriter {
public:
    static constexpr bool isWriter = true;

    JsonStreamWriter(Writer& jsonWriter, JsonAllocator& documentAllocator)
        : writer(jsonWriter), allocator(documentAllocator) {}

    template <typename T>
    JsonStreamWriter& SerializeMember(const member_variable<T>& member) {
        if (ok) {
            write(member.key, member.keyLength, *member.value);
        }
        return *this;
    }

    template <typename T>
    JsonStreamWriter& operator&(const member_variable<T>& member) {
        return SerializeMember(member);
    }

    template <typename T>
    JsonStreamWriter& operator&(const optional_member<T>& member) {
        if (ok && member.value->has_value()) {
            write(member.key, member.keyLength, **member.value);
        }
        return *this;
    }

    Writer& writer;
    JsonAllocator& allocator;
    bool ok = true;

private:
    template <typename T>
    void write(const char* key, std::size_t keyLength, const T& member) {
        ok = writer.Key(key, static_cast<rapidjson::SizeType>(keyLength))
             && streamValue<std::remove_cv_t<T>>(writer, allocator, member);
    }
};

template <typename T, typename Writer>
bool streamMembers(Writer& writer, JsonAllocator& allocator, const T& value) {
    JsonStreamWriter<Writer> archive(writer, allocator);
    // Persist names the members for every archive; this one only reads
    // through the addresses it is given.
    const_cast<T&>(value).Persist(archive);
    return archive.ok;
}

template <typename T, typename Writer>
bool streamValue(Writer& writer, JsonAllocator& allocator, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    } else if constexpr (std::is_same_v<T, bool>) {
        return writer.Bool(value);
    } else if constexpr (kIsInteger<T>) {
        if constexpr (std::is_signed_v<T>) {
            return writer.Int64(value);
        } else {
            return writer.Uint64(value);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(value) && writer.Double(static_cast<double>(value));
    } else if constexpr (std::is_enum_v<T> && !HasJsonText<T>::value) {
        return streamValue(writer, allocator, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (HasGeneralForm<T>::value) {
        return writer.StartObject() && streamMembers(writer, allocator, value) && writer.EndObject();
    } else if constexpr (IsVariant<T>::value) {
        if (value.valueless_by_exception()) {
            return false;
        }
        return std::visit(
            [&writer, &allocator, &value](const auto& alternative) {
                using Alternative = std::decay_t<decltype(alternative)>;
                if constexpr (HasGeneralForm<Alternative>::value) {
                    const std::string& name = undecoratedTypeName<Alternative>();
                    return writer.StartObject() && streamMembers(writer, allocator, alternative)
                           && writer.Key("$", 1)
                           && writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()))
                           && writer.EndObject();
                } else {
                    rapidjson::Value built;
                    return JSONSerializer<T>(allocator)(value, built) && built.Accept(writer);
                }
            },
            value);
    } else {
        rapidjson::Value built;
        return JSONSerializer<T>(allocator)(value, built) && built.Accept(writer);
    }
}

// The output of the streaming writer: a text written into place, grown
// only when a write would not fit.
class TextOutput {
public:
    using Ch = char;

    explicit TextOutput(std::size_t initialSize) : _text(initialSize, '\0') {}

    void Reserve(std::size_t count) {
        if (_text.size() - _used < count) {
            _text.resize(std::max(_text.size() * 2, _used + count));
        }
    }
    void PutUnsafe(char c) { _text[_used++] = c; }
    void Put(char c) {
        Reserve(1);
        PutUnsafe(c);
    }
    void Flush() {}

    std::string take() {
        _text.resize(_used);
        return std::move(_text);
    }

private:
    std::string _text;
    std::size_t _used = 0;
};

// Found by the JSON writer through argument-dependent lookup: it reserves
// room once per token and then writes its characters unchecked.
inline void PutReserve(TextOutput& output, std::size_t count) {
    output.Reserve(count);
}
inline void PutUnsafe(TextOutput& output, char c) {
    output.PutUnsafe(c);
}

}  // namespace detail

}  // namespace persistence
