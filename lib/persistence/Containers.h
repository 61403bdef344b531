#pragma once

#include "persistence/Archives.h"

#include <boost/optional.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace persistence {

// An array of the elements' forms in order; the first element that has none
// fails the write.
template <typename T, typename A>
struct JSONSerializer<std::vector<T, A>> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}
    bool operator()(const std::vector<T, A>& values, rapidjson::Value& out) const {
        out.SetArray();
        out.Reserve(static_cast<rapidjson::SizeType>(values.size()), allocator);
        const JSONSerializer<T> element(allocator);
        for (const auto& value : values) {
            rapidjson::Value json;
            if (!element(value, json)) {
                return false;
            }
            out.PushBack(json, allocator);
        }
        return true;
    }
    JsonAllocator& allocator;
};

// All elements or nothing: the member is replaced only when every element
// reads.
template <typename T, typename A>
struct JSONDeserializer<std::vector<T, A>> {
    bool operator()(const rapidjson::Value& in, std::vector<T, A>& values) const {
        if (!in.IsArray()) {
            return false;
        }
        std::vector<T, A> read;
        read.reserve(in.Size());
        const JSONDeserializer<T> element;
        for (const auto& json : in.GetArray()) {
            T value{};
            if (!element(json, value)) {
                return false;
            }
            read.push_back(std::move(value));
        }
        values = std::move(read);
        return true;
    }
};

// An object of one member per entry, in key order.
template <typename V, typename C, typename A>
struct JSONSerializer<std::map<std::string, V, C, A>> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}
    bool operator()(const std::map<std::string, V, C, A>& entries, rapidjson::Value& out) const {
        out.SetObject();
        const JSONSerializer<V> element(allocator);
        for (const auto& [key, value] : entries) {
            rapidjson::Value json;
            if (!element(value, json)) {
                return false;
            }
            out.AddMember(rapidjson::Value(key.data(), static_cast<rapidjson::SizeType>(key.size()), allocator), json,
                          allocator);
        }
        return true;
    }
    JsonAllocator& allocator;
};

// Each member of the object is inserted, replacing the value of a key the
// map already holds; keys the object lacks stay. The first member whose value
// does not read ends the read with false; the entries inserted before stay.
template <typename V, typename C, typename A>
struct JSONDeserializer<std::map<std::string, V, C, A>> {
    bool operator()(const rapidjson::Value& in, std::map<std::string, V, C, A>& entries) const {
        if (!in.IsObject()) {
            return false;
        }
        const JSONDeserializer<V> element;
        for (const auto& member : in.GetObject()) {
            V value{};
            if (!element(member.value, value)) {
                return false;
            }
            entries.insert_or_assign(std::string(member.name.GetString(), member.name.GetStringLength()),
                                     std::move(value));
        }
        return true;
    }
};

namespace detail {

// null when empty, else the form of the value.
template <typename Optional>
struct OptionalSerializer {
    explicit OptionalSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}
    bool operator()(const Optional& value, rapidjson::Value& out) const {
        if (!value) {
            out.SetNull();
            return true;
        }
        return JSONSerializer<typename Optional::value_type>(allocator)(*value, out);
    }
    JsonAllocator& allocator;
};

// null leaves the member as it was; anything else is read into a fresh
// value that becomes the optional's only when it reads.
template <typename Optional>
struct OptionalDeserializer {
    bool operator()(const rapidjson::Value& in, Optional& value) const {
        if (in.IsNull()) {
            return true;
        }
        typename Optional::value_type read{};
        if (!JSONDeserializer<typename Optional::value_type>()(in, read)) {
            return false;
        }
        value = std::move(read);
        return true;
    }
};

}  // namespace detail

template <typename T>
struct JSONSerializer<boost::optional<T>> : detail::OptionalSerializer<boost::optional<T>> {
    using detail::OptionalSerializer<boost::optional<T>>::OptionalSerializer;
};
template <typename T>
struct JSONDeserializer<boost::optional<T>> : detail::OptionalDeserializer<boost::optional<T>> {};

template <typename T>
struct JSONSerializer<std::optional<T>> : detail::OptionalSerializer<std::optional<T>> {
    using detail::OptionalSerializer<std::optional<T>>::OptionalSerializer;
};
template <typename T>
struct JSONDeserializer<std::optional<T>> : detail::OptionalDeserializer<std::optional<T>> {};

}  // namespace persistence
