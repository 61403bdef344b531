/*
 * Prints the role's name and returns 1; ending the process is left to the caller.
 */
#include "common/util/RoleNotBuilt.h"

#include <cstdio>

namespace common::util {

int roleNotBuilt(const char* role) {
    std::fprintf(stderr, "The role %s is not part of this build.\n", role);
    return 1;
}

}  // namespace common::util
