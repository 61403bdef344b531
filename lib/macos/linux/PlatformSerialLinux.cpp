#include "macos/PlatformSerial.h"

#include "macos/linux/FactFiles.h"

namespace macos {

namespace {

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
        serial = facts::firstLine("/etc/machine-id");
    }
    return serial;
}

}  // namespace macos
