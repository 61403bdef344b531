/*
 * Holds the process's current user database through Installed; callers share ownership of the one
 * they get.
 */
#include "macos/UserDatabase.h"

#include "macos/Installed.h"

namespace macos {

IUserDatabase::~IUserDatabase() = default;

std::shared_ptr<IUserDatabase> userDatabase() {
    return Installed<IUserDatabase>::get();
}

void setUserDatabase(std::shared_ptr<IUserDatabase> database) {
    Installed<IUserDatabase>::set(std::move(database));
}

}  // namespace macos
