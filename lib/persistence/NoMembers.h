#pragma once

namespace persistence {

// The base of a structure that has no members: written {} on its own and
// {"$":"Name"} as a variant alternative, where its type name is all it says.
struct NoMembers {
    template <typename Archive>
    void Persist(Archive&) {}
};

}  // namespace persistence
