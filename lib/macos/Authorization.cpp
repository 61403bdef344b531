/*
 * Holds the program's authorization service and hands it out as a shared pointer, so a caller's
 * copy outlives a later replacement.
 */
#include "macos/Authorization.h"

#include "macos/Installed.h"

namespace macos {

IAuthorizationServices::~IAuthorizationServices() = default;

std::shared_ptr<IAuthorizationServices> authorizationServices() {
    return Installed<IAuthorizationServices>::get();
}

void setAuthorizationServices(std::shared_ptr<IAuthorizationServices> services) {
    Installed<IAuthorizationServices>::set(std::move(services));
}

}  // namespace macos
