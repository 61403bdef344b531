/*
 * Hands out the process-wide process table by shared pointer, which keeps a replaced table alive
 * for its holders.
 */
#include "macos/ProcessIdentity.h"

#include "macos/Installed.h"

namespace macos {

IProcessTable::~IProcessTable() = default;

std::shared_ptr<IProcessTable> processTable() {
    return Installed<IProcessTable>::get();
}

void setProcessTable(std::shared_ptr<IProcessTable> table) {
    Installed<IProcessTable>::set(std::move(table));
}

}  // namespace macos
