// The attended service and its user interface as two real processes of one
// installation, on real shared-memory queues and the real clock: connecting
// by role name, messages both ways in order, the user interface killed and
// started again, and a third process whose address only begins like the
// user interface's.
#include "support/IpcPeerProcess.h"
#include "support/interprocess/QueuePrefix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

using Peer = testsupport::IpcPeerProcess;

TEST(IpcControllerProcesses, ServiceAndUserInterfaceThroughAKillAndAnImpostor) {
    testsupport::QueuePrefix prefix;
    Peer service(prefix, "Attended");
    ASSERT_TRUE(service.waitFor("listening Attended"));

    auto ui = std::make_unique<Peer>(prefix, "AttendedUi", "Attended");
    ASSERT_TRUE(ui->waitFor("connected Attended"));
    ASSERT_TRUE(service.waitFor("connected AttendedUi"));
    for (const char* n : {"1", "2", "3"}) {
        service.command(std::string("send AttendedUi s") + n);
        ui->command(std::string("send Attended u") + n);
    }
    ASSERT_TRUE(ui->waitFor("got Attended s3"));
    ASSERT_TRUE(service.waitFor("got AttendedUi u3"));
    EXPECT_EQ(ui->read("got"), (Lines{"got Attended s1", "got Attended s2", "got Attended s3"}));
    EXPECT_EQ(service.read("got"), (Lines{"got AttendedUi u1", "got AttendedUi u2", "got AttendedUi u3"}));
    ui->command("sync Attended blocking");
    ASSERT_TRUE(ui->waitFor("synchronous send: 1"));
    ASSERT_TRUE(service.waitFor("got AttendedUi blocking"));

    const auto killed = std::chrono::steady_clock::now();
    ui->kill();
    ASSERT_TRUE(service.waitFor("disconnected AttendedUi", 20s));
    // The peer is given up 11 to 13 seconds after its last answered ping
    // (with room for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 15s);
    for (const char* n : {"1", "2", "3"}) {
        service.command(std::string("send AttendedUi m") + n);
    }

    Peer impostor(prefix, "AttendedUiX", "Attended");
    ASSERT_TRUE(impostor.waitFor("connected Attended"));
    ASSERT_TRUE(service.waitFor("connected AttendedUiX"));
    service.command("send AttendedUi m4");

    ui = std::make_unique<Peer>(prefix, "AttendedUi", "Attended");
    ASSERT_TRUE(ui->waitFor("got Attended m4"));
    EXPECT_EQ(ui->read("got"), (Lines{"got Attended m1", "got Attended m2", "got Attended m3", "got Attended m4"}));
    // For the service role: the user interface is none of its addresses.
    service.command("send Attended for a service");
    service.command("send AttendedUi last");
    ASSERT_TRUE(ui->waitFor("got Attended last"));

    impostor.quit();
    ui->quit();
    service.quit();
    EXPECT_TRUE(impostor.read("got").empty());
    EXPECT_EQ(ui->read("got").size(), 5u);
    EXPECT_EQ(service.read("disconnected AttendedUi"), (Lines{"disconnected AttendedUi"}));
}

}  // namespace
}  // namespace interprocess
