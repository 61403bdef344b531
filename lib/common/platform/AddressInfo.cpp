/*
 * Turns what the system facts report into plain texts. The facts object is shared with the
 * SystemInformation that getAllMacAddresses builds for each call, and no result is kept between
 * calls. A list with no entries left after filtering joins to an empty text.
 */
#include "common/platform/AddressInfo.h"

#include "common/logging/ILogger.h"
#include "common/platform/SystemInformation.h"
#include "macos/PlatformSerial.h"
#include "macos/SystemFacts.h"

#include <boost/algorithm/string/join.hpp>

namespace common {

AddressInfo::AddressInfo() : AddressInfo(macos::ISystemFacts::create()) {}

AddressInfo::AddressInfo(std::shared_ptr<macos::ISystemFacts> facts)
    : _logger(ILogger::create("AddressInfo")), _facts(std::move(facts)) {}

// Defaulted here, where ILogger is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
AddressInfo::~AddressInfo() = default;

std::string AddressInfo::getHostName() const {
    return _facts->localizedHostName();
}

std::string AddressInfo::getIpAddress() const {
    std::vector<std::string> addresses;
    using Family = macos::ISystemFacts::InterfaceAddress::Family;
    // A failed read becomes an empty list and so an empty text.
    for (const auto& entry : _facts->interfaceAddresses().value_or(
             std::vector<macos::ISystemFacts::InterfaceAddress>{})) {
        if (entry.family != Family::IPv4 || entry.address.size() != 4) {
            continue;
        }
        const std::string dotted = std::to_string(entry.address[0]) + "." + std::to_string(entry.address[1]) + "." +
                                   std::to_string(entry.address[2]) + "." + std::to_string(entry.address[3]);
        if (dotted.compare(0, 3, "127") != 0) {
            addresses.push_back(dotted);
        }
    }
    return boost::algorithm::join(addresses, ",");
}

std::string AddressInfo::getAllMacAddresses() const {
    std::vector<std::string> addresses;
    for (const auto& info : platform::SystemInformation(_facts).GetMACAddresses()) {
        const std::string address = info.address.toString();
        // The whole text is compared, so the filter depends on toString writing such an address as
        // exactly sixteen zeros without separators.
        if (address != "0000000000000000") {
            addresses.push_back(address);
        }
    }
    return boost::algorithm::join(addresses, ", ");
}

std::string AddressInfo::getBiosSerialNumber() const {
    // Read into a 32-byte buffer with its terminating zero: a longer serial
    // does not convert and gives nothing rather than a cut one.
    const std::string serial = macos::platformSerialNumber();
    return serial.size() > 31 ? std::string() : serial;
}

}  // namespace common
