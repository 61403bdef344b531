/*
 * Checks the copy of the command line, the system identifier read from a file below a replaced
 * system root, and two answers that are fixed on this platform.
 */
#include "common/util/ProcessUtils.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace common::util {
namespace {

TEST(ProcessUtils, CommandLineArgumentsCopyTheVectorWithTheProgram) {
    char program[] = "/Apps/Quillon";
    char first[] = "-RegisteredProcess";
    char second[] = "";
    char* argv[] = {program, first, second, nullptr};
    // A count of zero or less, or a null vector, gives an empty list.
    EXPECT_TRUE(commandLineArguments(0, argv).empty());
    EXPECT_TRUE(commandLineArguments(2, nullptr).empty());
    EXPECT_TRUE(commandLineArguments(-1, argv).empty());
    // The empty third argument keeps its place.
    EXPECT_EQ(commandLineArguments(3, argv), (std::vector<std::string>{"/Apps/Quillon", "-RegisteredProcess", ""}));
}

TEST(ProcessUtils, SystemUuidIsThePlatformSerial) {
    testsupport::TempDir root;
    root.write("etc/machine-id", "c02ab1abcd5e4f6a7b8c9d0e1f2a3b4c\n");
    testsupport::ScopedSystemRoot scoped(root.path());
    // The first 12 digits of the machine id, in capitals.
    EXPECT_EQ(getSystemUUID(), L"C02AB1ABCD5E");
}

TEST(ProcessUtils, FixedAnswersOnThisPlatform) {
    EXPECT_EQ(getLogonState(), LogonState::None);
    EXPECT_FALSE(isForegroundWindowElevated());
}

}  // namespace
}  // namespace common::util
