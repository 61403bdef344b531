#pragma once

#include <memory>
#include <string>

namespace macos {
class ISystemFacts;
}  // namespace macos

namespace common {

class ILogger;

// The computer's host name and network addresses as UTF-8 texts, read afresh
// on every call; empty where they cannot be read.
class AddressInfo {
public:
    AddressInfo();
    explicit AddressInfo(std::shared_ptr<macos::ISystemFacts> facts);
    ~AddressInfo();
    AddressInfo(const AddressInfo&) = delete;
    AddressInfo& operator=(const AddressInfo&) = delete;

    // The computer's name as the user gave it.
    std::string getHostName() const;
    // The IPv4 addresses of every interface but the loopback, joined by ",".
    std::string getIpAddress() const;
    // The hardware addresses in their text form, all-zero ones left out,
    // joined by ", ".
    std::string getAllMacAddresses() const;
    // The platform serial number; empty when it needs more than 31 bytes.
    std::string getBiosSerialNumber() const;

private:
    std::unique_ptr<ILogger> _logger;
    std::shared_ptr<macos::ISystemFacts> _facts;
};

}  // namespace common
