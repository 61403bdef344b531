/*
 * Gathers one device report from the system, address and parameter objects the caller passes in,
 * plus constants and Qt's time zone; nothing is kept between calls.
 */
#include "unattended/protocol/DeviceReport.h"

#include "common/params/IParams.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "common/util/FormatBytes.h"
#include "common/util/Version.h"
#include "qtplatform/QtUtils.h"

namespace quillon::unattended {

DeviceUpdateMsg makeDeviceReport(const platform::SystemInformation& system, const common::AddressInfo& addresses,
                                 const common::IParams& params) {
    // The record sets its own Type; every other member is assigned below, and a text member added
    // later would go out empty until it is filled here too.
    DeviceUpdateMsg report;
    report.Platform = kDevicePlatform;
    report.OSName = system.GetOSName();
    report.OSVersion = system.GetOSVersion();
    report.HostName = addresses.getHostName();
    report.Version = common::util::kProgramVersion;
    // Stays empty while the parameter is unset; the host name does not replace it.
    report.DeviceName = params.getValue("DeviceName", "");
    report.IPAddress = addresses.getIpAddress();
    report.MacAddress = addresses.getAllMacAddresses();
    report.TlsInfo = kDeviceTlsInfo;
    report.SystemModel = system.GetSystemModel();
    report.SystemManufacturer = system.GetSystemManufacturer();
    report.UserName = system.GetCurrentUserName();
    report.Processor = system.GetProcessor().name;
    report.BiosVersion = system.GetBIOSVersion();
    report.WindowsFolder = system.GetWindowsFolder();
    report.SystemFolder = system.GetSystemFolder();
    report.UserLocale = system.GetUserLocale();
    report.TimeZone = QtUtils::getTimeZone();
    // The record holds both memory sizes as text, hence the formatting.
    report.TotalPhysicalMemory = common::util::formatBytes(system.GetTotalPhysicalMemory());
    report.AvailablePhysicalMemory = common::util::formatBytes(system.GetFreePhysicalMemory());
    // Unlike the BIOS version, the serial number comes from the address object.
    report.BiosSerialNumber = addresses.getBiosSerialNumber();
    return report;
}

}  // namespace quillon::unattended
