#pragma once

#include "persistence/MemberVariable.h"

#include <utility>

namespace persistence {

// A confidential value (a text or a wide text), written as the object
// {"sensitive":<value>}. The logger finds exactly that sequence of
// characters in a logged JSON text and shows the value as "***", so the
// compact form is what keeps the value out of log files.
template <typename T>
struct Sensitive {
    Sensitive() = default;
    Sensitive(T wrapped) : value(std::move(wrapped)) {}

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("sensitive", &value);
    }

    bool operator==(const Sensitive& other) const { return value == other.value; }
    bool operator!=(const Sensitive& other) const { return !(*this == other); }

    T value{};
};

}  // namespace persistence
