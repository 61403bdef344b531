#pragma once

#include <cstddef>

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

}  // namespace persistence
