#include "macos/PlatformSerial.h"

#include "macos/linux/FactFiles.h"

#include <algorithm>
#include <cctype>

namespace macos {

namespace {

constexpr std::size_t kMachineIdSerialLength = 12;

}  // namespace

std::string platformSerialNumber() {
    // The firmware's serial (/sys/class/dmi/id/product_serial) is readable
    // by root only, so every user would get a machine identity of their own,
    // and the roles of one installation that run as different users could
    // not read each other's secure store. The machine id is readable by all.
    // It is 32 hexadecimal digits, longer than any serial number the callers
    // make room for; its first twelve, in upper case, have the shape of a
    // Mac's serial and are unique enough for one.
    std::string serial = facts::firstLine("/etc/machine-id").substr(0, kMachineIdSerialLength);
    std::transform(serial.begin(), serial.end(), serial.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return serial;
}

}  // namespace macos
