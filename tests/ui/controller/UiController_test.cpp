// The UI controller between a recording IPC controller and a recording
// window layer: what each request of the service shows, which repeats are
// dropped, and what the user's answers send back.
#include "ui/controller/UiController.h"

#include "common/logging/ILogger.h"
#include "interprocess/IpcMessage.h"
#include "support/RecordingIpcController.h"
#include "support/VirtualTimeScheduler.h"
#include "support/ui/RecordingUiProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillon::ui {
namespace {

namespace ipc = interprocess::ipcmessages;
using helper::ApplicationType;
using interprocess::IpcMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixed sender and time return in the recorded call: chat("1", "hello") is expected as
// "addMessage Tess: hello 1700".
ipc::ChatMessage chat(const std::string& id, const std::string& text) {
    ipc::ChatMessage message;
    message.time = 1700;
    message.messageId = id;
    message.sender = "Tess";
    message.message.value = text;
    return message;
}

// The identifier is a plain number cast to the enum, so the tests can use any value without naming
// an enumerator.
ipc::SystemMessage notice(const std::string& id, int identifier) {
    ipc::SystemMessage message;
    message.time = 42;
    message.messageId = id;
    message.message = static_cast<common::SystemMessage>(identifier);
    message.args = {"Tess"};
    return message;
}

// With the defaults the sender is empty, which marks a transfer this side sends, and the guid is
// "g-1", so calls without a guid speak of one and the same transfer.
ipc::FileTransferItem transfer(common::FileTransferStatus status, const std::string& sender = "",
                               const std::string& guid = "g-1") {
    ipc::FileTransferItem item;
    item.info.sender = sender;
    item.info.cancelledBy = "Tess";
    item.info.path = "/Users/alice/report.pdf";
    item.info.guid = guid;
    item.info.progress = 512;
    item.info.status = status;
    return item;
}

// Takes the state as a number so that a test can list a whole sequence of states.
ipc::AttendedConnectionState connectionState(int state) {
    ipc::AttendedConnectionState message;
    message.connectionState = static_cast<ipc::AttendedConnectionState::ConnectionState>(state);
    return message;
}

class UiControllerTest : public ::testing::Test {
protected:
    // The message goes in as text, as it would from another process, so each test also passes
    // through the controller's parsing. The sender defaults to the role whose requests the
    // controller acts on.
    template <typename Message>
    void receive(const Message& message, ApplicationType sender = ApplicationType::Attended) {
        ipc.receive(sender, IpcMessage::ToString(message));
    }

    // The answers sent, as the message's type name and text.
    std::vector<std::string> answers() const {
        std::vector<std::string> texts;
        for (const auto& sent : ipc.sent) {
            // Besides collecting the payloads, this checks that each answer went to the Attended
            // role and was not sent synchronously. A test may therefore call the function for
            // these checks alone and ignore the result.
            EXPECT_EQ(sent.role, ApplicationType::Attended);
            EXPECT_FALSE(sent.synchronous);
            texts.push_back(sent.payload);
        }
        return texts;
    }

    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    testsupport::RecordingIpcController ipc;
    testsupport::RecordingUiProvider provider;
    // Declared last because it is built from the three members above. It is also destroyed first,
    // so they are all still there while its destructor runs.
    std::unique_ptr<UiController> controller = std::make_unique<UiController>(
        provider, ipc, scheduler->getTaskQueue("UiController"), common::ILogger::create("Controller"));
};

TEST_F(UiControllerTest, ShowsEachChatIdOnceAndHidesOnlyTheExactDiagnosticsPrefix) {
    receive(chat("1", "hello"));
    // The id decides and not the text: the second message under "1" is dropped although its words
    // differ.
    receive(chat("1", "hello again, same id"));
    struct Case {
        const char* text;
        bool shown;
    };
    const Case cases[] = {
        {"/diag x", false}, {"/diag ", false}, {"/diagx", true}, {"/DIAG x", true}, {" /diag x", true},
    };
    // The five cases take the ids 10 to 14, clear of the "1" used above, so none of them is
    // dropped as a repeat.
    int id = 10;
    for (const Case& line : cases) {
        receive(chat(std::to_string(id++), line.text));
    }
    // A diagnostics line again under a known id: dropped before its text is
    // looked at.
    receive(chat("10", "shown if the id were new"));
    // The prefix is "/diag" with its trailing space, in lower case and at the very start. "/diagx"
    // lacks the space, "/DIAG x" differs in case and " /diag x" begins with a blank, so these
    // three are shown.
    EXPECT_THAT(provider.callsStartingWith("addMessage"),
                ElementsAre("addMessage Tess: hello 1700", "addMessage Tess: /diagx 1700",
                            "addMessage Tess: /DIAG x 1700", "addMessage Tess:  /diag x 1700"));
}

TEST_F(UiControllerTest, ShowsASystemNoticeOncePerIdAndNeverTwiceInARow) {
    receive(notice("a", 0));  // the notice 0 before any other: not shown
    // Of the six notices three are shown: b shows 3, c repeats 3 and is dropped, d shows 7, and e
    // shows 3 again because 7 came between.
    receive(notice("b", 3));
    receive(notice("c", 3));
    receive(notice("d", 7));
    receive(notice("b", 7));  // a known id
    receive(notice("e", 3));
    EXPECT_THAT(provider.callsStartingWith("addSystemMessage"),
                ElementsAre("addSystemMessage 0 3 42 Tess", "addSystemMessage 0 7 42 Tess",
                            "addSystemMessage 0 3 42 Tess"));
}

TEST_F(UiControllerTest, FollowsOnlyTheTransfersThisSideSends) {
    using Status = common::FileTransferStatus;
    // Progress is passed on with the file's path and the 512 from the builder. Started and None
    // below bring no call at all.
    receive(transfer(Status::InProgress));
    receive(transfer(Status::Started));
    receive(transfer(Status::None));
    receive(transfer(Status::Cancelled));
    // The failed and finished cases need guids of their own: g-1 has already ended by being
    // cancelled, and a later end under it would be dropped.
    receive(transfer(Status::Failed, "", "g-2"));
    receive(transfer(Status::Finished, "", "g-3"));
    // A sender's name marks a transfer coming from the other side, which is ignored.
    receive(transfer(Status::InProgress, "Tess", "g-4"));
    EXPECT_THAT(provider.calls, ElementsAre("updateFileProgress /Users/alice/report.pdf 512",
                                            "fileTransferCancelled g-1 Tess",
                                            "fileTransferFailed /Users/alice/report.pdf",
                                            "fileTransferFinished /Users/alice/report.pdf"));
}

// The upload's end and then the technician's download of the file end one
// transfer twice: the user sees its end once, and no progress after it. A
// transfer refused before it had a guid is told each time.
TEST_F(UiControllerTest, ShowsTheEndOfATransferOnce) {
    using Status = common::FileTransferStatus;
    // This end of g-1 is the only one shown. The progress, the second finish and the failure that
    // follow under the same guid are dropped.
    receive(transfer(Status::Finished));
    receive(transfer(Status::InProgress));
    receive(transfer(Status::Finished));
    receive(transfer(Status::Failed));
    // An empty guid cannot tell one transfer from another, so it is not remembered, and both
    // failures reach the user.
    receive(transfer(Status::Failed, "", ""));
    receive(transfer(Status::Failed, "", ""));
    EXPECT_THAT(provider.calls, ElementsAre("fileTransferFinished /Users/alice/report.pdf",
                                            "fileTransferFailed /Users/alice/report.pdf",
                                            "fileTransferFailed /Users/alice/report.pdf"));
}

TEST_F(UiControllerTest, PassesOnEveryChangeOfTheConnectionState) {
    // Seven states give four calls. The first 0 already counts as a change, the second is a
    // repeat, 2 shows reconnecting, 1 shows nothing, 2 shows reconnecting again, its repeat is
    // dropped and the last 0 shows connected.
    for (const int state : {0, 0, 2, 1, 2, 2, 0}) {
        receive(connectionState(state));
    }
    // 1 is remembered but shows nothing, so the second 2 is a change again.
    EXPECT_THAT(provider.calls, ElementsAre("connected", "reconnecting", "reconnecting", "connected"));
}

TEST_F(UiControllerTest, AnswersTheProxyDialogWithTheTypedCredentialsOrNoneWhenCancelled) {
    receive(ipc::ProxyPasswordRequest{"proxy.example:3128", "sessionConnect"});
    ASSERT_THAT(provider.calls, ElementsAre("showProxyCredentials proxy.example:3128 0 0"));
    // The provider keeps the callback it was given, so the test plays the user by calling it. The
    // first argument says whether the dialog was cancelled.
    provider.proxyCallback(false, L"alice", L"s3cret");
    receive(ipc::ProxyPasswordRequest{"proxy.example:3128", "sessionConnect"});
    provider.proxyCallback(true, L"typed", L"anyway");

    ASSERT_EQ(ipc.sent.size(), 2u);
    // The answers are parsed back and compared field by field, so the test does not depend on the
    // layout of the text.
    const auto accepted = IpcMessage::FromString(ipc.sent[0].payload);
    const auto cancelled = IpcMessage::FromString(ipc.sent[1].payload);
    // Both results are dereferenced below, so an answer that cannot be parsed has to end the test
    // here.
    ASSERT_TRUE(accepted && cancelled);
    const auto& answer = std::get<ipc::ProxyPasswordResponse>(accepted->message);
    // The value of "from" is returned unchanged from the request, so the asking side can tell
    // which of its requests is answered.
    EXPECT_EQ(answer.from, "sessionConnect");
    EXPECT_EQ(answer.username, L"alice");
    EXPECT_EQ(answer.password, L"s3cret");
    EXPECT_FALSE(answer.cancelled);
    const auto& refusal = std::get<ipc::ProxyPasswordResponse>(cancelled->message);
    EXPECT_EQ(refusal.from, "sessionConnect");
    // What was typed before cancelling is dropped: "typed" and "anyway" must not leave the
    // controller.
    EXPECT_EQ(refusal.username, L"");
    EXPECT_EQ(refusal.password, L"");
    EXPECT_TRUE(refusal.cancelled);
    // Called only for the checks inside it on the role and the kind of sending.
    answers();
}

// The flag in the response is the opposite of the dialog's: accepted(true) sends a response
// holding false, and accepted(false) one holding true. This holds for both kinds of permission,
// and each request gets exactly one answer, in order.
TEST_F(UiControllerTest, APermissionIsDeclinedUnlessAccepted) {
    receive(ipc::UnattendedPermissionRequest{});
    provider.accepted(true);
    receive(ipc::UnattendedPermissionRequest{});
    provider.accepted(false);
    receive(ipc::FileBrowserPermissionRequest{});
    provider.accepted(true);
    receive(ipc::FileBrowserPermissionRequest{});
    provider.accepted(false);
    EXPECT_THAT(answers(),
                ElementsAre(IpcMessage::ToString(ipc::UnattendedPermissionResponse{false}),
                            IpcMessage::ToString(ipc::UnattendedPermissionResponse{true}),
                            IpcMessage::ToString(ipc::FileBrowserPermissionResponse{false}),
                            IpcMessage::ToString(ipc::FileBrowserPermissionResponse{true})));
}

TEST_F(UiControllerTest, OpensTheAddressItIsGivenAndAnswersNothing) {
    // Only the address appears in the recorded call; the first field, "safari", leaves no trace
    // there.
    receive(ipc::OpenUrlRequest{"safari", "https://support.example/start"});
    EXPECT_THAT(provider.calls, ElementsAre("openUrl https://support.example/start"));
    EXPECT_THAT(ipc.sent, IsEmpty());
}

TEST_F(UiControllerTest, ActsOnNothingButTheServicesReadableMessages) {
    // The same requests that get a dialog or a message elsewhere in these tests are sent under
    // three other roles, so the sender alone is the reason they are ignored.
    for (const ApplicationType other : {ApplicationType::Unattended, ApplicationType::AttendedUi,
                                        ApplicationType::ProcessChecker}) {
        receive(ipc::ProxyPasswordRequest{"proxy.example:3128", "sessionConnect"}, other);
        receive(ipc::UnattendedPermissionRequest{}, other);
        receive(chat("x", "from elsewhere"), other);
    }
    // Text that holds no message is not read as the first kind of message,
    // a proxy request.
    ipc.receive(ApplicationType::Attended, "not json");
    // Readable JSON, but with a type name that no message has, so it fails at a later step than
    // the text above and must be dropped just the same.
    ipc.receive(ApplicationType::Attended, R"({"message":{"$":"NoSuchMessage"}})");
    EXPECT_THAT(provider.calls, IsEmpty());
    EXPECT_THAT(ipc.sent, IsEmpty());
}

TEST_F(UiControllerTest, ADialogAnsweredAfterTheControllerHasGoneSendsNothing) {
    receive(ipc::FileBrowserPermissionRequest{});
    // The dialog is still open at this point, and the provider still holds the callback the
    // controller gave it.
    controller.reset();
    // The callback outlives the controller, so it has to notice that the controller is gone
    // instead of using it to send an answer.
    provider.accepted(true);
    EXPECT_THAT(ipc.sent, IsEmpty());
    // Unsubscribed: the next request reaches nobody.
    receive(ipc::FileBrowserPermissionRequest{});
    // The one call comes from the request made while the controller lived; a second would mean
    // that the subscription had outlasted it.
    EXPECT_EQ(provider.callsStartingWith("showFileBrowserPermission").size(), 1u);
}

}  // namespace
}  // namespace quillon::ui
