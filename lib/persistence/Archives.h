#pragma once

#include "persistence/JsonValue.h"
#include "persistence/MemberVariable.h"

#include <type_traits>
#include <utility>

namespace persistence {

// The JSON form of one kind of member. A JSONSerializer, made with the
// allocator of the document being written, sets an output value to the JSON
// form of a value and returns false when the value has none. A
// JSONDeserializer stores what it reads from a JSON value into a member and
// returns false, leaving the member as it was, when the JSON value does not
// have the member's form. Enable selects the specialisation for a kind.
template <typename T, typename Enable = void>
struct JSONSerializer;
template <typename T, typename Enable = void>
struct JSONDeserializer;

// The archive a Persist fills a JSON object through. After the first member
// that cannot be written no further member is added, and ok stays false.
class JsonSerializationWriter {
public:
    static constexpr bool isWriter = true;

    JsonSerializationWriter(rapidjson::Value& jsonObject, JsonAllocator& documentAllocator)
        : object(jsonObject), allocator(documentAllocator) {}

    template <typename T>
    JsonSerializationWriter& SerializeMember(const member_variable<T>& member) {
        if (ok) {
            write(member.key, member.keyLength, *member.value);
        }
        return *this;
    }

    template <typename T>
    JsonSerializationWriter& operator&(const member_variable<T>& member) {
        return SerializeMember(member);
    }

    template <typename T>
    JsonSerializationWriter& operator&(const optional_member<T>& member) {
        if (ok && member.value->has_value()) {
            write(member.key, member.keyLength, **member.value);
        }
        return *this;
    }

    rapidjson::Value& object;
    JsonAllocator& allocator;
    bool ok = true;

private:
    template <typename T>
    void write(const char* key, std::size_t keyLength, const T& member) {
        rapidjson::Value value;
        ok = JSONSerializer<std::remove_cv_t<T>>(allocator)(member, value);
        if (ok) {
            object.AddMember(rapidjson::Value(rapidjson::StringRef(key, static_cast<rapidjson::SizeType>(keyLength))),
                             value, allocator);
        }
    }
};

// The archive a Persist reads a JSON object through. A member missing from
// the object keeps its value; one of the wrong form keeps it too and makes ok
// false, and the following members are still read.
class JsonSerializationReader {
public:
    static constexpr bool isWriter = false;

    explicit JsonSerializationReader(const rapidjson::Value& jsonObject) : object(jsonObject) {}

    template <typename T>
    JsonSerializationReader& operator&(const member_variable<T>& member) {
        const auto found =
            object.FindMember(rapidjson::StringRef(member.key, static_cast<rapidjson::SizeType>(member.keyLength)));
        if (found != object.MemberEnd()) {
            const bool read = JSONDeserializer<T>()(found->value, *member.value);
            ok = ok && read;
        }
        return *this;
    }

    // null, like a missing key, leaves the member as it was; any other value
    // must read as the member's type.
    template <typename T>
    JsonSerializationReader& operator&(const optional_member<T>& member) {
        const auto found =
            object.FindMember(rapidjson::StringRef(member.key, static_cast<rapidjson::SizeType>(member.keyLength)));
        if (found != object.MemberEnd() && !found->value.IsNull()) {
            T read{};
            if (JSONDeserializer<T>()(found->value, read)) {
                *member.value = std::move(read);
            } else {
                ok = false;
            }
        }
        return *this;
    }

    const rapidjson::Value& object;
    bool ok = true;
};

namespace detail {

template <typename T, typename = void>
struct HasPersist : std::false_type {};
template <typename T>
struct HasPersist<T, std::void_t<decltype(std::declval<T&>().Persist(std::declval<JsonSerializationWriter&>()))>>
    : std::true_type {};

template <typename T, typename = void>
struct HasToJSON : std::false_type {};
template <typename T>
struct HasToJSON<T, std::void_t<decltype(std::declval<const T&>().ToJSON(std::declval<rapidjson::Value&>(),
                                                                         std::declval<JsonAllocator&>()))>>
    : std::true_type {};

template <typename T, typename = void>
struct HasFromJSON : std::false_type {};
template <typename T>
struct HasFromJSON<T, std::void_t<decltype(std::declval<T&>().FromJSON(std::declval<const rapidjson::Value&>()))>>
    : std::true_type {};

template <typename T>
constexpr bool kAlwaysFalse = false;

}  // namespace detail

// A structure: its own ToJSON when it has one, else an object of the members
// its Persist names.
template <typename T, typename Enable>
struct JSONSerializer {
    // Marks the general form, which the streaming writer (JsonStream.h) may
    // produce without building the value's document; a specialisation for a
    // type lacks it and is always asked.
    static constexpr bool kGeneralForm = true;

    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}

    bool operator()(const T& value, rapidjson::Value& out) const {
        if constexpr (detail::HasToJSON<T>::value) {
            return value.ToJSON(out, allocator);
        } else if constexpr (detail::HasPersist<T>::value) {
            out.SetObject();
            JsonSerializationWriter writer(out, allocator);
            // Persist names the members for both archives; the writer only
            // reads through the addresses it is given.
            const_cast<T&>(value).Persist(writer);
            return writer.ok;
        } else {
            static_assert(detail::kAlwaysFalse<T>, "the type has neither Persist nor ToJSON");
            return false;
        }
    }

    JsonAllocator& allocator;
};

// A structure: its own FromJSON when it has one, else its Persist members,
// read in place from a JSON object.
template <typename T, typename Enable>
struct JSONDeserializer {
    bool operator()(const rapidjson::Value& in, T& value) const {
        if constexpr (detail::HasFromJSON<T>::value) {
            return value.FromJSON(in);
        } else if constexpr (detail::HasPersist<T>::value) {
            if (!in.IsObject()) {
                return false;
            }
            JsonSerializationReader reader(in);
            value.Persist(reader);
            return reader.ok;
        } else {
            static_assert(detail::kAlwaysFalse<T>, "the type has neither Persist nor FromJSON");
            return false;
        }
    }
};

}  // namespace persistence
