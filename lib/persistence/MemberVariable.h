#pragma once

#include <cstddef>
#include <optional>

namespace persistence {

// One member of a structure as its Persist names it:
//
//     template <typename Archive>
//     void Persist(Archive& archive) {
//         archive & persistence::member_variable("fileGuid", &fileGuid)
//                 & persistence::member_variable("path", &path);
//     }
//
// The order of the members is the order in the written object. The key is a
// string literal: the written document refers to it instead of copying it.
template <typename T>
struct member_variable {
    template <std::size_t N>
    member_variable(const char (&memberKey)[N], T* memberValue)
        : key(memberKey), keyLength(N - 1), value(memberValue) {}

    const char* key;
    std::size_t keyLength;
    T* value;
};

// A member that may hold nothing: left out of the written object altogether
// (no key, no null) while it is empty, and left empty by a read that finds
// no key for it.
//
//     archive & persistence::optional_member("user", &user);
template <typename T>
struct optional_member {
    template <std::size_t N>
    optional_member(const char (&memberKey)[N], std::optional<T>* memberValue)
        : key(memberKey), keyLength(N - 1), value(memberValue) {}

    const char* key;
    std::size_t keyLength;
    std::optional<T>* value;
};

}  // namespace persistence
