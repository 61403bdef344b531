#include "macos/PlatformSerial.h"

#include "macos/SystemRoot.h"

#include <fstream>

namespace macos {

namespace {

std::string firstLine(const std::string& path) {
    std::ifstream in(systemPath(path));
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    const auto end = line.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

bool isPlaceholder(const std::string& serial) {
    // Firmware that has no serial fills the field with one of these.
    return serial.empty() || serial == "None" || serial == "Not Specified" ||
           serial == "To be filled by O.E.M." || serial == "Default string" ||
           serial.find_first_not_of('0') == std::string::npos;
}

}  // namespace

std::string platformSerialNumber() {
    std::string serial = firstLine("/sys/class/dmi/id/product_serial");
    if (isPlaceholder(serial)) {
        serial = firstLine("/etc/machine-id");
    }
    return serial;
}

}  // namespace macos
