#include "macos/PlatformSerial.h"

#include "macos/linux/FactFiles.h"

#include <algorithm>
#include <cctype>

namespace macos {

namespace {

constexpr std::size_t kMachineIdSerialLength = 12;

bool isPlaceholder(const std::string& serial) {
    // Firmware that has no serial fills the field with one of these.
    return serial.empty() || serial == "None" || serial == "Not Specified" ||
           serial == "To be filled by O.E.M." || serial == "Default string" ||
           serial.find_first_not_of('0') == std::string::npos;
}

}  // namespace

std::string platformSerialNumber() {
    std::string serial = facts::firstLine("/sys/class/dmi/id/product_serial");
    if (isPlaceholder(serial)) {
        // The machine id is 32 hexadecimal digits, longer than any serial
        // number the callers make room for; its first twelve, in upper case,
        // have the shape of a Mac's serial and are unique enough for one.
        serial = facts::firstLine("/etc/machine-id").substr(0, kMachineIdSerialLength);
        std::transform(serial.begin(), serial.end(), serial.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    return serial;
}

}  // namespace macos
