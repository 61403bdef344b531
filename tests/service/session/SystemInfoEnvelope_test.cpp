// The system-information texts the technician's console reads: each record's
// members in its own order, absent parts left out, times, numbers, names and
// hardware addresses in their one form, and a value without JSON form
// giving no text at all.
#include "service/session/protocol/SystemInfoEnvelope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace {

namespace mc = quillon::service::messagecomposer;
using mc::systemInfoText;

// Only the processor usage varies, so a test can put a non-finite number into an otherwise
// writable record.
platform::ProcessPerformanceInfo process(double usage) {
    platform::ProcessPerformanceInfo info;
    // The accented letter is U+00E9, one wide character that must come out as the two UTF-8 bytes
    // C3 A9. The expected text spells them as escapes, so that case is not a raw string.
    info.name = L"/usr/bin/caf\u00e9";
    info.pid = 42;
    info.processorUsage = usage;
    info.physicalMemoryUsage = 4096;
    info.virtualMemoryUsage = 8192;
    return info;
}

TEST(SystemInfoEnvelope, EachPayloadIsDataWithItsMembersThenItsTypeName) {
    platform::TrafficInfo traffic;
    traffic.bytesSentPerSecond = 1;
    // This is 2^64 - 1, the largest unsigned 64-bit value. A signed conversion would write -1, and
    // a detour through a double would round it up to 18446744073709551616.
    traffic.bytesReceivedPerSecond = 18446744073709551615ull;
    // The texts are made while the table is initialized and compared below. A whole double keeps
    // its ".0" (100.0, not 100), and 0.1 comes without extra digits. An empty process list still
    // writes its key with [], while a default SystemParameters has no parts and leaves only the
    // type name.
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {systemInfoText(mc::ProcessorUsage{12.5}), R"({"data":{"usage":12.5,"$":"ProcessorUsage"}})"},
        {systemInfoText(mc::ProcessorUsage{100.0}), R"({"data":{"usage":100.0,"$":"ProcessorUsage"}})"},
        {systemInfoText(mc::ProcessorUsage{0.1}), R"({"data":{"usage":0.1,"$":"ProcessorUsage"}})"},
        {systemInfoText(mc::PerformanceInfos{}), R"({"data":{"performanceInfo":[],"$":"PerformanceInfos"}})"},
        {systemInfoText(mc::PerformanceInfos{{process(1.5)}}),
         "{\"data\":{\"performanceInfo\":[{\"name\":\"/usr/bin/caf\xC3\xA9\",\"pid\":42,\"processorUsage\":1.5,"
         "\"physicalMemoryUsage\":4096,\"virtualMemoryUsage\":8192}],\"$\":\"PerformanceInfos\"}}"},
        {systemInfoText(traffic),
         R"({"data":{"bytesSentPerSecond":1,"bytesReceivedPerSecond":18446744073709551615,"$":"TrafficInfo"}})"},
        {systemInfoText(platform::SystemParameters()), R"({"data":{"$":"SystemParameters"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(SystemInfoEnvelope, ASnapshotWritesThePresentPartsInTheirOrderAndOnlyThem) {
    platform::SystemParameters snapshot;
    // Set out of order: the text keeps the record's.
    snapshot.logicalDrives.emplace();
    snapshot.memoryUsage = platform::MemoryUsage{1, 2, 3, 4};
    platform::OperatingEnvironment environment;
    environment.osName = L"macOS 13.4";
    environment.systemManufacturer = L"Apple";
    environment.processor.name = L"Apple M2";
    environment.processor.features = {"sse", "avx"};
    environment.processor.coreCount = 8;
    // 1614834367 s is 18367 s past midnight UTC of 2021-03-04, that is 5 h, 6 min and 7 s. With
    // 999999 microseconds on top, rounding would give 05:06:08; the expected 05:06:07 needs the
    // fraction cut off.
    environment.lastBootTime =
        platform::SystemTimePoint(std::chrono::seconds(1614834367) + std::chrono::microseconds(999999));
    snapshot.operatingEnvironment = environment;

    EXPECT_EQ(systemInfoText(snapshot),
              R"({"data":{"operatingEnvironment":{"osName":"macOS 13.4","osVersion":"","computerName":"",)"
              R"("systemModel":"","systemManufacturer":"Apple","processor":{"name":"Apple M2","architecture":"",)"
              R"("clockFrequency":0,"coreCount":8,"logicalProcessorCount":0,"features":["sse","avx"]},)"
              R"("biosVersion":"","windowsDirectory":"","systemDirectory":"","lastBootTime":"2021-03-04T05:06:07"},)"
              R"("memoryUsage":{"totalPhysicalMemory":1,"freePhysicalMemory":2,"totalVirtualMemory":3,)"
              R"("freeVirtualMemory":4},"logicalDrives":[],"$":"SystemParameters"}})")
        << "a present but empty list keeps its key; the fraction of a second is dropped";

    platform::SystemParameters epoch;
    // A part that is present writes its members whether set or not. The boot time was not set, so
    // it is the clock's zero and reads as the start of 1970 instead of being left out.
    epoch.operatingEnvironment.emplace();
    const std::string text = systemInfoText(epoch);
    EXPECT_NE(text.find(R"("lastBootTime":"1970-01-01T00:00:00")"), std::string::npos) << text;
}

TEST(SystemInfoEnvelope, TheOtherPartsKeepTheirOwnFormsNamesAndOrder) {
    platform::SystemParameters snapshot;
    platform::MACAddressInfo address;
    // All eight bytes are written, the two trailing zeros included, each as two lower-case hex
    // digits without separators: 0x0a gives 0a.
    address.address.bytes = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0, 0};
    snapshot.macAddresses = std::vector<platform::MACAddressInfo>{address};
    platform::ProcessInfo processInfo;
    processInfo.pid = 7;
    snapshot.processes = std::vector<platform::ProcessInfo>{processInfo};
    platform::ServiceInfo unknownType;
    // Neither this value nor the default of the second service has a name of its own in the text,
    // so both read Unknown. The state and start type set here keep their names, as each member is
    // converted by itself.
    unknownType.serviceType = static_cast<platform::ServiceType>(5);
    unknownType.currentState = platform::ServiceState::Running;
    unknownType.startType = platform::ServiceStartType::SystemStart;
    platform::ServiceInfo zero;
    snapshot.services = std::vector<platform::ServiceInfo>{unknownType, zero};
    platform::StartupInfo startup;
    // Unlike a service's type, a startup type is written as its number, so -2 must keep its sign.
    startup.type = static_cast<platform::StartupType>(-2);
    snapshot.startupApplications = std::vector<platform::StartupInfo>{startup};
    platform::UserInfo user;
    // A lone surrogate has no UTF-8 form: only it is dropped.
    user.userName = std::wstring(L"an") + static_cast<wchar_t>(0xD800) + L"na";
    snapshot.user = user;

    // The user was set last but comes first: the record's order decides, not the order of
    // assignment.
    EXPECT_EQ(systemInfoText(snapshot),
              R"({"data":{"user":{"userName":"anna","userGroups":[],"locale":"","timeZone":""},)"
              R"("macAddresses":[{"address":"0a1b2c3d4e5f0000","description":""}],)"
              R"("processes":[{"pid":7,"fileName":"","location":"","physicalMemoryUsage":0,"virtualMemoryUsage":0}],)"
              R"("services":[{"displayName":"","serviceName":"","serviceType":"Unknown","serviceLocation":"",)"
              R"("currentState":"Running","startType":"SystemStart"},{"displayName":"","serviceName":"",)"
              R"("serviceType":"Unknown","serviceLocation":"","currentState":"Unknown","startType":"Unknown"}],)"
              R"("startupApplications":[{"name":"","description":"","location":"","type":-2}],)"
              R"("$":"SystemParameters"}})");
}

TEST(SystemInfoEnvelope, ANumberThatIsNotFiniteGivesNoTextForItsOwnValueOnly) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(systemInfoText(mc::ProcessorUsage{bad}), "");
        // One process that cannot be written costs the whole list its text, the good first entry
        // included; no shortened list comes out.
        EXPECT_EQ(systemInfoText(mc::PerformanceInfos{{process(0.5), process(bad)}}), "");
    }
    // The same call with a finite usage gives a text, so the earlier failures leave nothing
    // behind.
    EXPECT_NE(systemInfoText(mc::PerformanceInfos{{process(0.5)}}), "");
}

}  // namespace
