/*
 * Checks that reboot listeners react to the workspace's power-off notification, first inside the
 * test process and then in a separate one. The first test posts to the notification center
 * directly and compares counters kept by the handlers. The second starts sharedui_probe, learns
 * the control socket's path from its output, and both posts the notification and asks for the
 * counts through that socket.
 */
#include "unattended/sharedui/IRebootListener.h"

#include "macos/NotificationCenter.h"

#include "support/ControlSocketClient.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quillon::unattended {
namespace {

using namespace std::chrono_literals;

// The tests compare counters straight after this call, so the handlers must have run by the time
// post() returns.
void postPowerOff() {
    macos::workspaceNotificationCenter().post({"NSWorkspaceWillPowerOffNotification", nullptr, {}});
}

TEST(RebootListener, EachListenerCallsItsOwnHandlerOncePerPowerOffUntilItGoes) {
    int first = 0;
    int second = 0;
    auto one = IRebootListener::create([&first] { ++first; });
    auto other = IRebootListener::create([&second] { ++second; });
    postPowerOff();
    postPowerOff();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    // Destroying a listener ends its own subscription and no other: the next post leaves first at
    // 2 and takes second to 3.
    one.reset();
    postPowerOff();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    other.reset();
    EXPECT_EQ(macos::workspaceNotificationCenter().observerCount("NSWorkspaceWillPowerOffNotification"), 0u);
}

TEST(RebootListener, APowerOffPostedThroughTheControlSocketReachesARunningProcess) {
    // Declared before the probe, so the folder is removed after the probe object is gone.
    testsupport::TempDir root;
    const std::string standins = root.write("standins.json", R"({"controlSocket": true})");
    const std::string appdata = root.file("appdata");
    root.write("appdata/.keep", "");
    testsupport::Subprocess probe({std::string(QUILLON_BIN_DIR) + "/sharedui_probe", "reboot", standins, appdata});
    // A probe that prints no such line within 20 s gives an empty string, which the assertion
    // below reports.
    const std::string line = probe.readLineStartingWith("control ", 20s).value_or("");
    ASSERT_FALSE(line.empty());
    const std::string socket = line.substr(std::string("control ").size());

    const std::string powerOff =
        R"({"command": "post", "center": "workspace", "name": "NSWorkspaceWillPowerOffNotification"})";
    ASSERT_TRUE(testsupport::controlRequest(socket, powerOff).ok());
    ASSERT_TRUE(testsupport::controlRequest(socket, powerOff).ok());
    auto counts = testsupport::controlRequest(socket, R"({"command": "rebootCounts"})");
    ASSERT_TRUE(counts.ok()) << counts.text;
    EXPECT_EQ(counts.json["counts"][0].GetInt(), 2);
    EXPECT_EQ(counts.json["counts"][1].GetInt(), 2);

    // Same steps as in the first test: listener 0 stays at 2, listener 1 goes on to 3.
    ASSERT_TRUE(testsupport::controlRequest(socket, R"({"command": "dropListener", "which": 0})").ok());
    ASSERT_TRUE(testsupport::controlRequest(socket, powerOff).ok());
    counts = testsupport::controlRequest(socket, R"({"command": "rebootCounts"})");
    EXPECT_EQ(counts.json["counts"][0].GetInt(), 2);
    EXPECT_EQ(counts.json["counts"][1].GetInt(), 3);
}

}  // namespace
}  // namespace quillon::unattended
