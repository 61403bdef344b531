#pragma once

#include <string>

namespace macos {

// The machine's serial number, as the platform expert device reports it on a
// Mac: the firmware's product serial (/sys/class/dmi/id/product_serial), or,
// where the firmware gives none or hides it, the first twelve digits of the
// machine id (/etc/machine-id) in upper case.
// Empty when neither can be read; never fails.
std::string platformSerialNumber();

}  // namespace macos
