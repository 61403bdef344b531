/*
 * Checks how AddressInfo selects, formats and joins the machine's addresses, and where its host
 * name and serial number come from. Interfaces and host name are set in a FakeSystemFacts, while
 * the serial number is read from a machine-id file under a temporary system root. Each expectation
 * builds a new AddressInfo after the facts have been changed.
 */
#include "common/platform/AddressInfo.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"
#include "support/macos/FakeSystemFacts.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FakeSystemFacts;
using testsupport::ipv4Address;
using testsupport::linkAddress;

TEST(AddressInfo, IpAddressesLeaveOutTheLoopback) {
    auto facts = std::make_shared<FakeSystemFacts>();
    facts->addresses = std::vector<macos::ISystemFacts::InterfaceAddress>{
        ipv4Address("lo", 127, 0, 0, 1),
        linkAddress("en0", {1, 2, 3, 4, 5, 6}),
        ipv4Address("en0", 192, 168, 1, 10),
        {"utun0", false, macos::ISystemFacts::InterfaceAddress::Family::None, {}},
        {"en0", false, macos::ISystemFacts::InterfaceAddress::Family::Other, {0xfe, 0x80}},
        ipv4Address("en1", 10, 0, 0, 2),
    };
    // Only IPv4 entries count, in list order, joined by a comma without a space.
    EXPECT_EQ(common::AddressInfo(facts).getIpAddress(), "192.168.1.10,10.0.0.2");

    // A list that cannot be read gives an empty text, not an error.
    facts->addresses = std::nullopt;
    EXPECT_EQ(common::AddressInfo(facts).getIpAddress(), "");
}

TEST(AddressInfo, MacAddressesWithoutTheAllZeroOnes) {
    auto facts = std::make_shared<FakeSystemFacts>();
    facts->addresses = std::vector<macos::ISystemFacts::InterfaceAddress>{
        linkAddress("en0", {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}),
        linkAddress("bridge0", {0, 0, 0, 0, 0, 0}),
        linkAddress("en1", {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}),
    };
    // Each address is padded to eight bytes: the six bytes a1b2c3d4e5f6 gain 0000. Leading zeros
    // stay, as in 0a.
    EXPECT_EQ(common::AddressInfo(facts).getAllMacAddresses(), "a1b2c3d4e5f60000, 0a1b2c3d4e5f0000");

    // A link entry without bytes is left out as well.
    facts->addresses = std::vector<macos::ISystemFacts::InterfaceAddress>{linkAddress("gif0", {})};
    EXPECT_EQ(common::AddressInfo(facts).getAllMacAddresses(), "");
}

TEST(AddressInfo, HostNameIsTheGivenName) {
    auto facts = std::make_shared<FakeSystemFacts>();
    facts->hostName = "Anna's MacBook Pro";
    EXPECT_EQ(common::AddressInfo(facts).getHostName(), "Anna's MacBook Pro");
}

TEST(AddressInfo, SerialNumberIsThePlatformSerial) {
    // The serial is the first twelve digits of the id in upper case, so 0123abcdef45 becomes
    // 0123ABCDEF45. An empty id gives an empty serial.
    const struct {
        std::string machineId;
        std::string expected;
    } cases[] = {
        {"0123abcdef4567890123abcdef456789", "0123ABCDEF45"},
        {"", ""},
    };
    for (const auto& c : cases) {
        testsupport::TempDir root;
        root.write("etc/machine-id", c.machineId + "\n");
        testsupport::ScopedSystemRoot scoped(root.path());
        EXPECT_EQ(common::AddressInfo(std::make_shared<FakeSystemFacts>()).getBiosSerialNumber(), c.expected);
    }
}

}  // namespace
