/*
 * Keeps the process's shared-memory access object in Installed and gives the two interfaces their
 * virtual destructors, defined out of line here.
 */
#include "macos/SharedMemoryAccess.h"

#include "macos/Installed.h"

namespace macos {

ISharedObjectWatch::~ISharedObjectWatch() = default;

ISharedMemoryAccess::~ISharedMemoryAccess() = default;

std::shared_ptr<ISharedMemoryAccess> sharedMemoryAccess() { return Installed<ISharedMemoryAccess>::get(); }

void setSharedMemoryAccess(std::shared_ptr<ISharedMemoryAccess> access) {
    Installed<ISharedMemoryAccess>::set(std::move(access));
}

}  // namespace macos
