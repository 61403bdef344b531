// Reboot and reconnect: the technician's reboot request, the restart as an
// Apple event to the system process (the stand-in records it), the user's own
// restart reported by the user interface, and the chat page opened at the
// first connection after the restart.
#include "service/reboot/IRebootController.h"

#include "service/uirelay/IUiController.h"

#include "common/logging/ILogger.h"
#include "common/params/RebootParams.h"
#include "interprocess/IpcMessage.h"
#include "macos/AppleEvents.h"
#include "macos/UrlOpener.h"

#include "support/LogonChangeRecorder.h"
#include "support/MemoryParams.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/macos/ScopedInstall.h"
#include "support/service/RecordingSessionController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ipcmessages = interprocess::ipcmessages;
namespace ae = macos::appleevents;
using Client = quillon::service::ISessionControllerClient;
using Mode = quillon::service::Reboot::Mode;

// The controller's factory asks for a user interface controller, and these tests expect nothing
// from it, so an empty subclass is enough.
class NoUiController final : public quillon::service::IUiController {};

class RebootControllerTest : public ::testing::Test {
protected:
    // The RebootParams wrapper works on the fixture's own store: tests set "Rebooted" and
    // "ChatUrl" through params for the controller to read, and read back what it wrote.
    std::unique_ptr<quillon::service::IRebootController> makeController() {
        return quillon::service::IRebootController::create(session, ipc, ui,
                                                           std::make_unique<common::RebootParams>(params),
                                                           common::ILogger::create("RebootController"));
    }
    // Ends the capture and returns the messages by value. A test sends its events first and looks
    // at the log last.
    std::vector<std::string> messages() {
        capture.stop();
        return capture.sink().messages();
    }
    // The copy is named so that both iterators come from the same vector; two calls to messages()
    // would give iterators into different ones.
    bool logged(const std::string& message) {
        const auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    // A default proxy will do, since these tests need only the fact of a connection.
    void connect() { session.notify(&Client::onSessionControllerConnected, ipcmessages::ProxyInfo{}); }

    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    std::shared_ptr<macos::IAppleEvents> events = macos::IAppleEvents::create();
    testsupport::ScopedInstall<macos::IAppleEvents> installedEvents{events};
    std::shared_ptr<macos::IUrlOpener> opener = macos::IUrlOpener::create();
    testsupport::ScopedInstall<macos::IUrlOpener> installedOpener{opener};
    testsupport::MemoryParams params;
    testsupport::RecordingSessionController session;
    testsupport::RecordingIpcController ipc;
    NoUiController ui;
    std::unique_ptr<quillon::service::IRebootController> controller = makeController();
};

// The request leaves a note in "Rebooted" and stops the session with its own reason; it sends no
// Apple event itself. The last mode is a bare number cast to Mode and is treated like the rest:
// four requests, four stops.
TEST_F(RebootControllerTest, TechniciansRequestNotesTheRebootAndEndsTheSession) {
    const std::pair<Mode, const char*> modes[] = {
        {Mode::Normal, "Normal"}, {Mode::Force, "Force"}, {Mode::Safe, "Safe"}, {static_cast<Mode>(7), ""}};
    for (const auto& [mode, name] : modes) {
        session.notify(&Client::onSessionControllerRebootRequestReceived, mode);
    }
    EXPECT_EQ(params.getValue("Rebooted", ""), "1");
    EXPECT_EQ(session.calls, std::vector<std::string>(4, "stopSession(AgentRebootRequest)"));
    EXPECT_TRUE(events->sentEvents().empty()) << "the service's quit restarts";
    for (const auto& [mode, name] : modes) {
        EXPECT_TRUE(logged(std::string("reboot request received, mode: ") + name)) << name;
    }
}

// Checks the whole event, not just that one went out. The target is a process serial number in two
// halves, high 0 and low kSystemProcess, and the send mode asks for no reply, so success means
// that the event was sent, not that the restart has happened.
TEST_F(RebootControllerTest, RestartIsOneAppleEventToTheSystemProcess) {
    EXPECT_TRUE(controller->initiateReboot());
    const auto sent = events->sentEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].eventClass, macos::fourCharCode("aevt"));
    EXPECT_EQ(sent[0].eventId, macos::fourCharCode("rest"));
    EXPECT_EQ(sent[0].target.highLongOfPSN, 0u);
    EXPECT_EQ(sent[0].target.lowLongOfPSN, ae::kSystemProcess);
    EXPECT_EQ(sent[0].sendMode, ae::kAENoReply);
    EXPECT_EQ(sent[0].priority, ae::kAENormalPriority);
    EXPECT_EQ(sent[0].timeout, ae::kAEDefaultTimeout);
    EXPECT_TRUE(logged("reboot request"));
    EXPECT_TRUE(logged("computer is going to restart"));
}

// The first step that fails ends the attempt with its status.
TEST_F(RebootControllerTest, FailingStepEndsTheRestartWithItsStatus) {
    using Step = macos::IAppleEvents::Step;
    const std::pair<Step, macos::OSErr> failures[] = {
        {Step::CreateDesc, -108}, {Step::CreateAppleEvent, -1700}, {Step::Send, -609}};
    for (const auto& [step, status] : failures) {
        // Each round needs fresh events, because a status set earlier would remain: with
        // CreateDesc still failing at -108, the second round would never reach CreateAppleEvent
        // and its -1700. The controller was built before these were installed, so it must look up
        // the current ones at each attempt.
        events = macos::IAppleEvents::create();
        macos::setAppleEvents(events);
        events->setStatus(step, status);
        EXPECT_FALSE(controller->initiateReboot());
        EXPECT_TRUE(events->sentEvents().empty());
    }
    // Checked after the loop because reading the log ends the capture. The absence of the success
    // line therefore covers all three attempts.
    EXPECT_TRUE(logged("unable to restart computer: -108"));
    EXPECT_TRUE(logged("unable to restart computer: -1700"));
    EXPECT_TRUE(logged("unable to restart computer: -609"));
    EXPECT_FALSE(logged("computer is going to restart"));
}

// Only the attended user interface hears the system's power-off
// announcement; the session ends through the event bus.
TEST_F(RebootControllerTest, UsersOwnRestartCountsOnlyFromTheUserInterface) {
    testsupport::LogonChangeRecorder posted;
    const std::string reboot = interprocess::IpcMessage::ToString(ipcmessages::RebootByUser{});
    // Three near misses, each wrong in one respect: the sender, the message, and the synchronous
    // channel. The checks that follow come before the valid message, so the note seen later can
    // only be its work.
    ipc.receive(helper::ApplicationType::Unattended, reboot);
    ipc.receive(helper::ApplicationType::AttendedUi, interprocess::IpcMessage::ToString(ipcmessages::QuitRequest{}));
    ipc.receiveSynchronous(helper::ApplicationType::AttendedUi, reboot);
    EXPECT_EQ(params.getValue("Rebooted", ""), "");
    EXPECT_TRUE(posted.changes().empty());

    ipc.receive(helper::ApplicationType::AttendedUi, reboot);
    EXPECT_EQ(params.getValue("Rebooted", ""), "1");
    EXPECT_EQ(posted.changes(), std::vector<common::events::LogonSessionChangeType>{
                          common::events::LogonSessionChangeType::EndSession});
    // The controller does not stop the session directly here, as it does for the technician's
    // request; it only posts EndSession.
    EXPECT_TRUE(session.calls.empty());
    EXPECT_TRUE(logged("power off notification received"));
}

// The chat page opens at the first connection after a restart and at no
// later one; without an address the note stays for the next connection.
TEST_F(RebootControllerTest, ChatPageOpensAtTheFirstConnectionAfterTheRestart) {
    params.setValue("ChatUrl", "https://chat.quillon.test/s/S-1");
    connect();
    EXPECT_TRUE(opener->openedUrls().empty()) << "no restart, nothing to open";

    // The note is set but there is no address, so this connection leaves "Rebooted" at "1" and the
    // next one can still act on it.
    params.setValue("Rebooted", "1");
    params.setValue("ChatUrl", "");
    connect();
    EXPECT_EQ(params.getValue("Rebooted", ""), "1");

    params.setValue("ChatUrl", "https://chat.quillon.test/s/S-1");
    connect();
    // The first of these two connections opens the page and turns the note to "0"; the second
    // finds "0" and opens nothing, hence a single URL in the list.
    connect();
    EXPECT_EQ(opener->openedUrls(), std::vector<std::string>{"https://chat.quillon.test/s/S-1"});
    EXPECT_EQ(params.getValue("Rebooted", ""), "0");

    // An address that is no URL opens nothing; the note goes all the same.
    params.setValue("Rebooted", "1");
    params.setValue("ChatUrl", "chat page");
    connect();
    // The count runs over the whole test, so 1 is the page opened earlier and the bad address
    // added nothing.
    EXPECT_EQ(opener->openedUrls().size(), 1u);
    EXPECT_EQ(params.getValue("Rebooted", ""), "0");
    EXPECT_TRUE(logged("opening url: 'https://chat.quillon.test/s/S-1'"));
}

// Only the first stop() returns true; a second is harmless and returns false. Afterwards both
// sources are silent, the session's events and the user interface's messages, though each of these
// two would otherwise set "Rebooted" to "1".
TEST_F(RebootControllerTest, StoppedControllerHearsNothing) {
    EXPECT_TRUE(controller->stop());
    EXPECT_FALSE(controller->stop());
    EXPECT_TRUE(controller->isStopped());
    session.notify(&Client::onSessionControllerRebootRequestReceived, Mode::Normal);
    ipc.receive(helper::ApplicationType::AttendedUi, interprocess::IpcMessage::ToString(ipcmessages::RebootByUser{}));
    EXPECT_TRUE(session.calls.empty());
    EXPECT_EQ(params.getValue("Rebooted", ""), "");
}

}  // namespace
