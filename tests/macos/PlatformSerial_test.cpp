/*
 * Writes serial and machine id files under a temporary system root and checks the serial derived
 * from them, then asks for the real machine's once. The result is the first twelve characters of
 * the machine id in upper case; a shorter id is used whole, and a missing one gives an empty
 * string.
 */
#include "macos/PlatformSerial.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The firmware's serial is readable by root only: every user gets the
// machine id's form, whatever the firmware says.
TEST(PlatformSerial, IsTheMachineIdsFormForEveryUser) {
    // The id "0123abcd" with its line end gives "0123ABCD": the line end falls within the first
    // twelve characters, so it has to be removed and not merely cut off.
    const struct {
        const char* productSerial;  // nullptr: file absent
        const char* machineId;
        const char* expected;
    } cases[] = {
        {"C02XK1ABJG5J\n", "0123abcdef4567890123abcdef456789\n", "0123ABCDEF45"},
        {"To be filled by O.E.M.\n", "0123abcdef4567890123abcdef456789\n", "0123ABCDEF45"},
        {"0000000\n", "0123abcd\n", "0123ABCD"},
        {nullptr, "0123abcdef4567890123abcdef456789  \n", "0123ABCDEF45"},
        {"C02XK1ABJG5J\n", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // A new root for each case, so no file from an earlier case fills in for one that should
        // be absent.
        testsupport::TempDir root;
        if (c.productSerial != nullptr) {
            root.write("sys/class/dmi/id/product_serial", c.productSerial);
        }
        if (c.machineId != nullptr) {
            root.write("etc/machine-id", c.machineId);
        }
        testsupport::ScopedSystemRoot scoped(root.path());
        EXPECT_EQ(macos::platformSerialNumber(), c.expected);
    }
}

TEST(PlatformSerial, ReadsThisMachine) {
    if (testsupport::readFile("/etc/machine-id").empty()) {
        GTEST_SKIP() << "this machine has no machine id";
    }
    EXPECT_FALSE(macos::platformSerialNumber().empty());
}

}  // namespace
