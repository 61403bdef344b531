#pragma once

#include "unattended/protocol/BackendMessages.h"

namespace common {
class AddressInfo;
class IParams;
}  // namespace common

namespace platform {
class SystemInformation;
}  // namespace platform

namespace quillon::unattended {

// What the daemon reports of itself as its platform and TLS support.
constexpr const char* kDevicePlatform = "Mac";
constexpr const char* kDeviceTlsInfo = "";

// The device report, every fact read afresh: the system's and the network
// addresses' facts, the program's version, the parameter "DeviceName" and
// the system time zone's long name.
DeviceUpdateMsg makeDeviceReport(const platform::SystemInformation& system, const common::AddressInfo& addresses,
                                 const common::IParams& params);

}  // namespace quillon::unattended
