/*
 * Checks how the bundle, its resources and the kind of start are derived from the path of the
 * executable alone. ScopedMainExecutable sets that path for a test; without it the running
 * program's own path counts.
 */
#include "macos/MainBundle.h"

#include "macos/BundleResources.h"

#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(MainBundle, BundleIsThreeLevelsAboveAnExecutableInContentsMacOS) {
    const struct {
        const char* executable;
        const char* bundle;
    } cases[] = {
        {"/Applications/X.app/Contents/MacOS/exe", "/Applications/X.app"},
        {"/tmp/run/exe", "/tmp/run"},
        {"/tmp/MacOS/exe", "/tmp/MacOS"},
        {"/Contents/MacOS/exe", "/"},
        {"/exe", "/"},
        {"/A/./X.app/Contents/MacOS/../MacOS/exe", "/A/X.app"},
    };
    // Only a full Contents/MacOS ending moves the bundle up three levels; otherwise it is the
    // executable's folder. The bundle path is normalised, the executable path is returned as
    // given.
    for (const auto& c : cases) {
        testsupport::ScopedMainExecutable scoped(c.executable);
        EXPECT_EQ(macos::mainBundleExecutablePath(), c.executable);
        EXPECT_EQ(macos::mainBundlePath(), c.bundle) << c.executable;
        EXPECT_EQ(macos::runsFromApplicationBundle(), std::string(c.executable).find("Contents/MacOS/") != std::string::npos)
            << c.executable;
    }
}

TEST(MainBundle, ResourcesFollowTheBundle) {
    {
        testsupport::ScopedMainExecutable scoped("/Applications/X.app/Contents/MacOS/exe");
        EXPECT_EQ(macos::mainBundleResourcePath(), "/Applications/X.app/Contents/Resources");
    }
    testsupport::ScopedMainExecutable scoped("/opt/run/exe");
    EXPECT_EQ(macos::mainBundleResourcePath(), "/opt/run");
}

TEST(MainBundle, DescribesTheRunningProgramByDefault) {
    char buffer[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the spare byte provide it.
    ASSERT_GT(::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1), 0);
    const std::string executable = buffer;
    EXPECT_EQ(macos::mainBundleExecutablePath(), executable);
    EXPECT_EQ(macos::mainBundlePath(), executable.substr(0, executable.rfind('/')));
}

}  // namespace
