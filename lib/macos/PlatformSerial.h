#pragma once

#include <string>

namespace macos {

// The machine's serial number, as the platform expert device reports it on a
// Mac to every user: the first twelve digits of the machine id
// (/etc/machine-id) in upper case, the same for every user of the machine.
// Empty when it cannot be read; never fails.
std::string platformSerialNumber();

}  // namespace macos
