// The user's own restart or shutdown, as the attended user interface (a stub
// over IPC) reports it: the session ends for the customer's reboot and the
// restart is noted for the next start; the same report from another role
// changes nothing.
#include "service/application/ServiceFixture.h"

#include "interprocess/IpcMessage.h"

namespace servicetest {
namespace {

class RebootByUserTest : public ServiceTest {
protected:
    std::unique_ptr<testsupport::Subprocess> startPeer(const std::string& role) {
        auto peer = std::make_unique<testsupport::Subprocess>(
            std::vector<std::string>{std::string(QUILLON_BIN_DIR) + "/ipc_peer", prefix.text(), role, "Attended"},
            std::vector<std::string>{}, true);
        EXPECT_TRUE(tickUntil([&] {
            const auto line = peer->readLine(1ms);
            return line && *line == "connect 1";
        }));
        return peer;
    }
    const std::string reboot = interprocess::IpcMessage::ToString(interprocess::ipcmessages::RebootByUser{});
};

TEST_F(RebootByUserTest, OnlyTheUserInterfacesReportEndsTheSessionForTheReboot) {
    writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://ws.quillon.test/s"}});
    build();
    ASSERT_TRUE(application->init());
    scheduler->advance(100ms);
    connection->reportConnected();
    scheduler->advance(100ms);

    // The process checker may reach the service, but reports no reboot.
    const auto other = startPeer("ProcessChecker");
    uiSends(*other, reboot);
    uiReceived(*other, 500ms);
    EXPECT_EQ(param("Rebooted"), "");
    EXPECT_EQ(scheduler->quitCount(), 0);

    const auto ui = startStubUi();
    uiSends(*ui, reboot);
    ASSERT_TRUE(tickUntil([&] { return scheduler->quitCount() == 1; }));
    EXPECT_EQ(storedParam("Rebooted"), "1");
    EXPECT_FALSE(application->uninstallNeeded()) << "the service runs again after the restart";
    endLog();
    EXPECT_TRUE(logged("power off notification received"));
    EXPECT_TRUE(logged("Quit with reason: CustomerReboot"));
}

}  // namespace
}  // namespace servicetest
