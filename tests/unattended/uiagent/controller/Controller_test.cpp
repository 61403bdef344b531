// The UI agent's controller between the daemon's messages and a recording
// user interface: what each message shows, what each answer of the user
// sends, and that nothing reaches a controller or delegate that has gone.
#include "unattended/uiagent/controller/IController.h"

#include "support/LogCount.h"
#include "support/unattended/RecordingUnattendedUiProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

namespace ipc = interprocess::ipcmessages;
using common::ILogger;
using interprocess::IpcMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands on both sides of the controller: messages are dispatched into it and show up as calls on
// the recording provider, while the user's actions and answers are played through the view
// delegate and callbacks that the provider has kept, and show up as messages in this delegate.
// There is no scheduler and no waiting, so each result can be read as soon as the call returns.
// Expected messages are built with envelope() and syncText() and compared as text, which covers
// the kind of send, the message and its fields in one step.
class RecordingDelegate final : public IControllerDelegate {
public:
    // The result is the daemon's acknowledgement; with false, the controller is expected to tell
    // the user that the request did not arrive. The message is recorded in both cases.
    bool onControllerRequestIpcMessage(const IpcMessage& message) const override {
        sent.push_back("sync " + IpcMessage::ToString(message));
        return acknowledged;
    }
    void onControllerRequestAsyncIpcMessage(const IpcMessage& message) const override {
        sent.push_back("async " + IpcMessage::ToString(message));
    }
    void onControllerRequestQuit() override { ++quits; }

    // Mutable because the interface declares both sending methods const, yet they have to record
    // here.
    mutable std::vector<std::string> sent;
    int quits = 0;
    // Whether the daemon acknowledges the synchronous sends.
    bool acknowledged = true;
};

template <typename Message>
IpcMessage envelope(Message message) {
    IpcMessage result;
    result.message = std::move(message);
    return result;
}

// Uses the same serialiser as the delegate above, so the two texts are equal exactly when the
// messages serialise alike.
template <typename Message>
std::string syncText(Message message) {
    return "sync " + IpcMessage::ToString(envelope(std::move(message)));
}

class ControllerTest : public ::testing::Test {
protected:
    // The controller also registers itself with the provider as view delegate, which is how the
    // tests get hold of it through getDelegate().
    ControllerTest() : controller(IController::create(provider)) { controller->setDelegate(&delegate); }

    testsupport::RecordingUnattendedUiProvider provider;
    RecordingDelegate delegate;
    // Declared last and so destroyed first: at its end it clears the delegate pointers in the
    // provider, which must still exist then.
    std::unique_ptr<IController> controller;
};

TEST_F(ControllerTest, EachMessageOfTheDaemonBecomesItsCallAndOthersAreOnlyLogged) {
    testsupport::LogCapture log{ILogger::Level::Info};
    controller->dispatchIpcMessage(envelope(ipc::AutologonCredentialsStored{}));
    controller->dispatchIpcMessage(envelope(ipc::AutologonCredentialsRevoked{}));
    controller->dispatchIpcMessage(envelope(ipc::SessionStateChanged{true}));
    controller->dispatchIpcMessage(envelope(ipc::SessionStateChanged{false}));
    // Two download states go in, but the list below holds a single download call, so one of them
    // passes without a message to the user.
    for (const auto status : {ipc::AppletDownloadStatus::Status::Downloading, ipc::AppletDownloadStatus::Status::Failed}) {
        ipc::AppletDownloadStatus download;
        download.status = status;
        controller->dispatchIpcMessage(envelope(download));
    }
    // A message that the agent has no use for must leave no call behind, yet it is still counted
    // in the log.
    ipc::ChatMessage chat;
    chat.message.value = "not for the agent";
    controller->dispatchIpcMessage(envelope(chat));
    // The synchronous table knows only the quit.
    controller->dispatchSynchronousIpcMessage(envelope(ipc::SessionStateChanged{true}));
    // "sessionStateChanged true" stands here once although it was sent twice: the synchronous copy
    // was ignored.
    EXPECT_THAT(provider.calls, ElementsAre("logonCredentialsStored", "logonCredentialsRevoked",
                                            "sessionStateChanged true", "sessionStateChanged false",
                                            "showAppletDownloadMessage 1"));
    EXPECT_THAT(delegate.sent, IsEmpty());
    EXPECT_EQ(delegate.quits, 0);
    log.stop();
    // Seven is the number of ordinary dispatches: two for the credentials, two for the session,
    // two for the download and one chat message. The synchronous one is not among them.
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Info, "DispatchIpcMessage()"), 7u);
}

TEST_F(ControllerTest, AQuitOfEitherKindOfSendEndsTheAgent) {
    // The two quits differ in both flags and in the way they are sent, and still each adds exactly
    // one to the count.
    controller->dispatchIpcMessage(envelope(ipc::QuitRequest{false, true}));
    controller->dispatchSynchronousIpcMessage(envelope(ipc::QuitRequest{true, false}));
    EXPECT_EQ(delegate.quits, 2);
    // The user's quit from the menu takes the same way.
    ASSERT_NE(provider.getDelegate(), nullptr);
    provider.getDelegate()->onQuitRequest();
    EXPECT_EQ(delegate.quits, 3);
}

TEST_F(ControllerTest, TheProxyDialogAnswersWithTheTypedTextsOrEmptyOnesWhenCancelled) {
    struct Case {
        bool cancelled;
        std::wstring username;
        std::wstring password;
        std::wstring sentUsername;
        std::wstring sentPassword;
    };
    for (const Case& c : {Case{false, L"alice", L"s3cr\u00e9t", L"alice", L"s3cr\u00e9t"},
                          Case{true, L"typed", L"anyway", L"", L""}}) {
        // Emptied in each round, so the comparison below also proves that one answer sends one
        // message and no more.
        delegate.sent.clear();
        controller->dispatchIpcMessage(envelope(ipc::ProxyPasswordRequest{"proxy.example:3128", "daemon"}));
        ASSERT_TRUE(provider.proxyCallback);
        provider.proxyCallback(c.cancelled, c.username, c.password);
        // For the cancelled case both fields are empty, although the dialog passed on "typed" and
        // "anyway": cancelling discards what was entered.
        ipc::ProxyPasswordResponse response;
        response.username = c.sentUsername;
        response.password = c.sentPassword;
        EXPECT_THAT(delegate.sent, ElementsAre(syncText(response)));
    }
    // The dialog is asked for with the proxy's address alone; the request's second field does not
    // appear in the call.
    EXPECT_EQ(provider.calls.front(), "getProxyCredentialsDialog proxy.example:3128");
}

TEST_F(ControllerTest, AProxyRequestShowsNothingWithoutADelegate) {
    // Without a delegate the user's answer would have nowhere to go, so the dialog must not be
    // opened in the first place.
    controller->setDelegate(nullptr);
    controller->dispatchIpcMessage(envelope(ipc::ProxyPasswordRequest{"proxy", ""}));
    EXPECT_THAT(provider.calls, IsEmpty());
}

TEST_F(ControllerTest, TheUsersActionsGoToTheDaemonSynchronously) {
    IViewDelegate* view = provider.systrayDelegate;
    ASSERT_NE(view, nullptr);
    // The provider keeps one pointer for its dialogs and one for the status menu; both must lead
    // to the same controller.
    EXPECT_EQ(view, provider.getDelegate());
    view->onViewJoinSession("123456789");
    view->onViewRevokeAutologonCredentials();
    view->onViewStoreAutologonCredentials(L"bob", L"pw");
    view->onViewAbout();
    // The uninstall asks first: declined, nothing; confirmed, the request.
    view->onViewUninstall();
    // Each uninstall leaves a fresh callback in the provider. Declining the first sends nothing,
    // so the single uninstall request in the list comes from the second.
    provider.confirmedCallback(false);
    view->onViewUninstall();
    provider.confirmedCallback(true);
    ipc::StoreAutologonCredentials credentials;
    credentials.username = ipc::Sensitive<std::wstring>{L"bob"};
    credentials.password = ipc::Sensitive<std::wstring>{L"pw"};
    // Four messages for the whole series: About stays within the user interface and the declined
    // uninstall is dropped. The exact list also shows that no send was asynchronous.
    EXPECT_THAT(delegate.sent,
                ElementsAre(syncText(ipc::CustomerJoinSessionRequest{"123456789"}),
                            syncText(ipc::RevokeAutologonCredentials{}), syncText(credentials),
                            syncText(ipc::CustomerUninstallRequest{})));
    EXPECT_THAT(provider.calls, ElementsAre("showAbout", "getUninstallConfirmDialog", "getUninstallConfirmDialog"));
}

TEST_F(ControllerTest, TheDaemonsConnectionReachesTheUserInterface) {
    controller->daemonConnectionChanged(true);
    controller->daemonConnectionChanged(false);
    EXPECT_THAT(provider.calls, ElementsAre("daemonConnectionChanged true", "daemonConnectionChanged false"));
}

TEST_F(ControllerTest, EveryAnswerOfTheUserThatTheDaemonDidNotAcknowledgeIsToldOnceAndNotResent) {
    // From here on each send is recorded but reported as not acknowledged, as if the daemon had
    // gone.
    delegate.acknowledged = false;
    IViewDelegate* view = provider.getDelegate();
    view->onViewJoinSession("123456789");
    view->onViewUninstall();
    provider.confirmedCallback(true);
    controller->dispatchIpcMessage(envelope(ipc::ProxyPasswordRequest{"proxy", ""}));
    // Even a cancelled dialog owes the daemon an answer, an empty one, so its failure has to be
    // reported like the others.
    provider.proxyCallback(true, L"", L"");
    view->onViewRevokeAutologonCredentials();
    EXPECT_THAT(delegate.sent, ElementsAre(syncText(ipc::CustomerJoinSessionRequest{"123456789"}),
                                           syncText(ipc::CustomerUninstallRequest{}),
                                           syncText(ipc::ProxyPasswordResponse{}),
                                           syncText(ipc::RevokeAutologonCredentials{})));
    // Four failed sends give four notices, each right after the action that caused it. The
    // uninstall's notice follows the confirmation, not the question.
    EXPECT_THAT(provider.calls,
                ElementsAre("showRequestNotDelivered", "getUninstallConfirmDialog", "showRequestNotDelivered",
                            "getProxyCredentialsDialog proxy", "showRequestNotDelivered", "showRequestNotDelivered"));
    // An acknowledged one tells nothing.
    provider.calls.clear();
    delegate.acknowledged = true;
    view->onViewJoinSession("123456789");
    EXPECT_THAT(provider.calls, IsEmpty());
}

TEST_F(ControllerTest, OnceTheControllerHasGoneNoActionOrLateAnswerReachesIt) {
    // Opens a proxy dialog and then an uninstall question, leaving two callbacks in the provider
    // that will outlive the controller.
    controller->dispatchIpcMessage(envelope(ipc::ProxyPasswordRequest{"proxy", ""}));
    provider.getDelegate()->onViewUninstall();
    controller.reset();
    // Both copies of the delegate are cleared.
    EXPECT_EQ(provider.getDelegate(), nullptr);
    EXPECT_EQ(provider.systrayDelegate, nullptr);
    // Both answers arrive after the controller's end. The callbacks must notice that it has gone
    // and do nothing; using it would touch a destroyed object.
    provider.proxyCallback(false, L"late", L"answer");
    provider.confirmedCallback(true);
    EXPECT_THAT(delegate.sent, IsEmpty());
}

}  // namespace
}  // namespace quillon::unattended
