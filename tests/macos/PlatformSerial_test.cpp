#include "macos/PlatformSerial.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformSerial, PrefersFirmwareSerialThenMachineId) {
    const struct {
        const char* productSerial;  // nullptr: file absent
        const char* machineId;
        const char* expected;
    } cases[] = {
        {"C02XK1ABJG5J\n", "0123abcdef4567890123abcdef456789\n", "C02XK1ABJG5J"},
        {"To be filled by O.E.M.\n", "0123abcdef4567890123abcdef456789\n", "0123ABCDEF45"},
        {"0000000\n", "0123abcd\n", "0123ABCD"},
        {nullptr, "0123abcdef4567890123abcdef456789  \n", "0123ABCDEF45"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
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
    if (testsupport::readFile("/etc/machine-id").empty() &&
        testsupport::readFile("/sys/class/dmi/id/product_serial").empty()) {
        GTEST_SKIP() << "this machine has neither a firmware serial nor a machine id";
    }
    EXPECT_FALSE(macos::platformSerialNumber().empty());
}

}  // namespace
