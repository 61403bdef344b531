#pragma once

#include "persistence/Archives.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace persistence {

namespace detail {

template <typename T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// An enumeration is written as its number unless its own namespace declares
// JsonText(value), found by argument-dependent lookup, giving its text form.
// The text form is never read back.
template <typename E, typename = void>
struct HasJsonText : std::false_type {};
template <typename E>
struct HasJsonText<E, std::void_t<decltype(JsonText(std::declval<const E&>()))>> : std::true_type {};

}  // namespace detail

template <>
struct JSONSerializer<bool> {
    explicit JSONSerializer(JsonAllocator&) {}
    bool operator()(bool value, rapidjson::Value& out) const {
        out.SetBool(value);
        return true;
    }
};

// Only true or false: a number is no boolean.
template <>
struct JSONDeserializer<bool> {
    bool operator()(const rapidjson::Value& in, bool& value) const {
        if (!in.IsBool()) {
            return false;
        }
        value = in.GetBool();
        return true;
    }
};

template <typename T>
struct JSONSerializer<T, std::enable_if_t<detail::kIsInteger<T>>> {
    explicit JSONSerializer(JsonAllocator&) {}
    bool operator()(T value, rapidjson::Value& out) const {
        if constexpr (std::is_signed_v<T>) {
            if constexpr (sizeof(T) <= sizeof(std::int32_t)) {
                out.SetInt(value);
            } else {
                out.SetInt64(value);
            }
        } else {
            if constexpr (sizeof(T) <= sizeof(std::uint32_t)) {
                out.SetUint(value);
            } else {
                out.SetUint64(value);
            }
        }
        return true;
    }
};

// A number without fraction or exponent ("1.0" and "1e3" are not integers)
// within the range of the member's type.
template <typename T>
struct JSONDeserializer<T, std::enable_if_t<detail::kIsInteger<T>>> {
    bool operator()(const rapidjson::Value& in, T& value) const {
        if constexpr (std::is_signed_v<T>) {
            if (!in.IsInt64()) {
                return false;
            }
            const std::int64_t number = in.GetInt64();
            if constexpr (sizeof(T) < sizeof(std::int64_t)) {
                if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
                    return false;
                }
            }
            value = static_cast<T>(number);
        } else {
            if (!in.IsUint64()) {
                return false;
            }
            const std::uint64_t number = in.GetUint64();
            if constexpr (sizeof(T) < sizeof(std::uint64_t)) {
                if (number > std::numeric_limits<T>::max()) {
                    return false;
                }
            }
            value = static_cast<T>(number);
        }
        return true;
    }
};

template <typename E>
struct JSONSerializer<E, std::enable_if_t<std::is_enum_v<E>>> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}
    bool operator()(E value, rapidjson::Value& out) const {
        if constexpr (detail::HasJsonText<E>::value) {
            const std::string text(JsonText(value));
            out.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
            return true;
        } else {
            using Number = std::underlying_type_t<E>;
            return JSONSerializer<Number>(allocator)(static_cast<Number>(value), out);
        }
    }
    JsonAllocator& allocator;
};

// Any number in the range of the underlying type, whether or not the
// enumeration names it.
template <typename E>
struct JSONDeserializer<E, std::enable_if_t<std::is_enum_v<E>>> {
    bool operator()(const rapidjson::Value& in, E& value) const {
        std::underlying_type_t<E> number{};
        if (!JSONDeserializer<std::underlying_type_t<E>>()(in, number)) {
            return false;
        }
        value = static_cast<E>(number);
        return true;
    }
};

// JSON has no number for NaN and the infinities: such a value fails the
// write instead of giving a text that is no JSON.
template <typename T>
struct JSONSerializer<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    explicit JSONSerializer(JsonAllocator&) {}
    bool operator()(T value, rapidjson::Value& out) const {
        if (!std::isfinite(value)) {
            return false;
        }
        out.SetDouble(static_cast<double>(value));
        return true;
    }
};

template <typename T>
struct JSONDeserializer<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    bool operator()(const rapidjson::Value& in, T& value) const {
        if (!in.IsNumber()) {
            return false;
        }
        const double number = in.GetDouble();
        if (std::fabs(number) > static_cast<double>(std::numeric_limits<T>::max())) {
            return false;
        }
        value = static_cast<T>(number);
        return true;
    }
};

// Copied into the document byte for byte, embedded NULs included.
template <>
struct JSONSerializer<std::string> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}
    bool operator()(const std::string& value, rapidjson::Value& out) const {
        out.SetString(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
        return true;
    }
    JsonAllocator& allocator;
};

template <>
struct JSONDeserializer<std::string> {
    bool operator()(const rapidjson::Value& in, std::string& value) const {
        if (!in.IsString()) {
            return false;
        }
        value.assign(in.GetString(), in.GetStringLength());
        return true;
    }
};

// Wide text travels as UTF-8; code points that have no UTF-8 form (and
// broken UTF-8 on reading) are skipped.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const char* text, std::size_t length);

template <>
struct JSONSerializer<std::wstring> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}
    bool operator()(const std::wstring& value, rapidjson::Value& out) const {
        return JSONSerializer<std::string>(allocator)(wideToUtf8(value), out);
    }
    JsonAllocator& allocator;
};

template <>
struct JSONDeserializer<std::wstring> {
    bool operator()(const rapidjson::Value& in, std::wstring& value) const {
        if (!in.IsString()) {
            return false;
        }
        value = utf8ToWide(in.GetString(), in.GetStringLength());
        return true;
    }
};

}  // namespace persistence
