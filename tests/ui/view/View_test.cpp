/*
 * Checks the View as a bridge between the portable UI interfaces and the main window controller,
 * with a recording window in the controller's place. Calls travel from the View through the
 * application delegate to that window, which writes them down as lines of text; answers travel
 * back when a test invokes a callback the window has kept. The window is requested when the event
 * loop first runs, so a test either calls the View before that to see what waits, or runs the loop
 * first to see direct calls. The delegate, the privacy permissions and the system version are
 * process-wide, and the fixture sets them up for each test.
 */
#include "ui/view/View.h"

#include "common/util/Utf.h"
#include "macos/ProcessInfo.h"
#include "macos/UrlOpener.h"
#include "macos/appkit/Application.h"
#include "ui/cocoa/XJAppDelegate.h"
#include "unattended/sharedui/XJPermissionWindowController.h"

#include "support/macos/FakePrivacyPermissions.h"
#include "support/ui/UiFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using ScreenShareState = interprocess::ipcmessages::ScreenShare::State;

// A main window that records every message it gets and keeps the blocks it
// was given, so the test can play the user.
class RecordingWindow final : public ::ui::MainWindowControllerProtocol {
public:
    void showWindow() override { calls.push_back("showWindow"); }
    void setTitleWithTitle(const std::string& title) override { calls.push_back("setTitle " + title); }
    void setStatusWithPermissionRequesterMode(bool mode) override {
        calls.push_back(std::string("setStatus ") + (mode ? "YES" : "NO"));
    }
    void suppressConfirmationDialog() override { calls.push_back("suppressConfirmationDialog"); }
    void showUnattendedPermissionWithCallback(AcceptedCallback callback) override {
        calls.push_back("showUnattendedPermission");
        // The file browser dialog stores its callback in the same field, so a test has to answer
        // one of these dialogs before it opens the other.
        accepted = std::move(callback);
    }
    void showEndSessionConfirmationWithCallback(CancelledCallback callback) override {
        calls.push_back("showEndSessionConfirmation");
        // Kept apart from `accepted` because its meaning is reversed: true says the user did not
        // confirm.
        cancelled = std::move(callback);
    }
    void showFileBrowserPermissionWithCallback(AcceptedCallback callback) override {
        calls.push_back("showFileBrowserPermission");
        accepted = std::move(callback);
    }
    void setCloseRequestWithCallback(CloseRequestCallback callback) override {
        calls.push_back("setCloseRequest");
        closeRequest = std::move(callback);
    }
    void showProxyCredentialsDialogWithProxyUrl(const std::string& proxyUrl, const std::string& username,
                                                const std::string& password,
                                                ProxyCredentialsCallback callback) override {
        calls.push_back("showProxyCredentials " + proxyUrl + " " + username + " " + password);
        proxy = std::move(callback);
    }
    void forceCloseWindow() override { calls.push_back("forceCloseWindow"); }
    void closeWindow() override { calls.push_back("closeWindow"); }
    void connected() override { calls.push_back("connected"); }
    void reconnecting() override { calls.push_back("reconnecting"); }
    // This setter and the two below store their callback without adding to `calls`, so expected
    // lists have no line for them.
    void setSendMessageHandlerWithCallback(TextCallback callback) override { send = std::move(callback); }
    void setFileSendRequestHandlerWithCallback(TextCallback callback) override { sendFile = std::move(callback); }
    void setPauseSessionHandlerWithCallback(PausedCallback callback) override { pause = std::move(callback); }
    void addMessageWithMessage(const std::string& message, const std::string& sender, bool own,
                               std::int64_t timestamp) override {
        // The text comes before the sender here, while the message container takes the sender
        // first. A message "hi" from "Zoë" at 42, sent by the user, becomes "addMessage hi Zoë YES
        // 42".
        calls.push_back("addMessage " + message + " " + sender + " " + (own ? "YES " : "NO ") +
                        std::to_string(timestamp));
    }
    void addSystemMessageWithType(std::int64_t type, std::int64_t message, std::int64_t timestamp,
                                  const std::vector<std::string>& args) override {
        std::string call = "addSystemMessage " + std::to_string(type) + " " + std::to_string(message) + " " +
                           std::to_string(timestamp);
        // Arguments are joined with single spaces, so one argument "a b" gives the same line as
        // the two arguments "a" and "b".
        for (const auto& arg : args) {
            call += " " + arg;
        }
        calls.push_back(call);
    }
    void addFileWithFilePath(const std::string& filePath, std::int64_t timestamp) override {
        calls.push_back("addFile " + filePath + " " + std::to_string(timestamp));
    }
    void updateFileProgressWithFilePath(const std::string& filePath, std::int64_t bytesSent) override {
        calls.push_back("updateFileProgress " + filePath + " " + std::to_string(bytesSent));
    }
    void fileTransferFinishedWithFilePath(const std::string& filePath) override {
        calls.push_back("fileTransferFinished " + filePath);
    }
    void fileTransferFailedWithFilePath(const std::string& filePath) override {
        calls.push_back("fileTransferFailed " + filePath);
    }
    // Not recorded, so the expected lists of calls stay free of it even if a localization is set.
    void setLocalizationWithLoc(std::shared_ptr<::ui::LocalizationWrapper>) override {}
    void setScreenSharingStatusWithIsPaused(bool isPaused) override {
        calls.push_back(std::string("setScreenSharingStatus ") + (isPaused ? "YES" : "NO"));
    }
    void forcePauseCustomerScreenSharing() override { calls.push_back("forcePauseCustomerScreenSharing"); }
    void enablePauseButton() override { calls.push_back("enablePauseButton"); }

    // Lines in the order of the calls. Creating the window already adds some, so tests that
    // compare the whole list later clear it first.
    std::vector<std::string> calls;
    // This and the fields below are empty until the View hands over a callback; a test may invoke
    // one only after the step that installs it.
    AcceptedCallback accepted;
    CancelledCallback cancelled;
    CloseRequestCallback closeRequest;
    ProxyCredentialsCallback proxy;
    TextCallback send;
    TextCallback sendFile;
    PausedCallback pause;
};

// The real delegate, with the recording window as its main window.
class RecordingDelegate final : public XJAppDelegate {
public:
    // Returns the same window however often it is asked and notes the request, which lets a test
    // tell "no window requested" from "window requested but not used".
    std::shared_ptr<::ui::MainWindowControllerProtocol> createMainWindowController(const std::string& language,
                                                                                 MainWindowStyle style) override {
        // Language and style in one string, for example "de-CH legacy"; a style other than Legacy
        // is written as "chat".
        requested.push_back(language + (style == MainWindowStyle::Legacy ? " legacy" : " chat"));
        return window;
    }
    // Only counts. The window object stays alive in the delegate, so its `calls` can still be read
    // after the View has gone.
    void destroyMainWindowController() override { ++destroyed; }

    // Made together with the delegate and not on request, so `calls` can be read, and found empty,
    // even when the loop never asked for a window.
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::vector<std::string> requested;
    int destroyed = 0;
};

// Keeps the close requests with their type and ignores the other two operations, which these tests
// do not look at.
class RecordingApplication final : public IUiApplication {
public:
    void close(CloseParameters) override {}
    void closeRequest(UiCloseType type) override { closeRequests.push_back(type); }
    void rebootByUser() override {}
    std::vector<UiCloseType> closeRequests;
};

class ViewTest : public ::testing::Test {
protected:
    ViewTest() {
        // Both permissions start as granted, so the permission window stays closed by default. A
        // test that wants it must withdraw one before the loop first runs.
        for (const auto permission : {macos::PrivacyPermission::Accessibility, macos::PrivacyPermission::ScreenRecording}) {
            permissions->setGranted(permission, true);
        }
    }

    // The bridge as the process's main makes it, with the recording
    // delegate in place of the menu's before the run loop first turns.
    void create(MainWindowStyle style = MainWindowStyle::Legacy) {
        view = std::make_unique<View>(L"de-CH", ui.scheduler(), style);
        // The View's constructor has to install an XJAppDelegate itself; the cast gives null, and
        // the check fails, for a missing delegate or one of another type.
        EXPECT_TRUE(std::dynamic_pointer_cast<XJAppDelegate>(macos::Application::shared().delegate()));
        // The window is requested from whichever delegate is set when the loop runs, so this
        // replacement is in time as long as nothing has run the loop yet.
        macos::Application::shared().setDelegate(delegate);
    }
    std::vector<std::string>& calls() { return delegate->window->calls; }

    testsupport::UiFixture ui;
    std::shared_ptr<testsupport::FakePrivacyPermissions> permissions =
        std::make_shared<testsupport::FakePrivacyPermissions>();
    // Initialised from `permissions`, so it has to be declared after it; members are built in the
    // order of their declaration.
    testsupport::ScopedPrivacyPermissions installedPermissions{permissions};
    // macOS asks for the screen recording permission from 10.15 on. A fixed version keeps the
    // results independent of the machine that runs the tests.
    testsupport::ScopedSystemVersion version{macos::SystemVersion{10, 15, 0}};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Declared last and therefore destroyed first, while the scheduler, the delegate and the
    // installed permissions still exist.
    std::unique_ptr<View> view;
};

TEST_F(ViewTest, TitleAndForcedPauseWaitForTheWindowADirectOperationBeforeItIsLost) {
    create();
    EXPECT_EQ(macos::processType(), macos::ProcessType::ForegroundApplication);
    int constructed = 0;
    // Has to be installed before the loop runs, because it is called while the window is being set
    // up.
    view->setConstructedHandler([&] {
        ++constructed;
        // The window exists by now: what the handler installs reaches it.
        view->getChatWindow()->connected();
    });
    // The three calls come before the window exists. The first two are kept until it does;
    // `enablePauseButton` is dropped.
    view->setTitle("Quillön Support");
    view->forcePauseCustomerScreenSharing();
    view->enablePauseButton();
    // Still no request: neither the constructor nor the calls above create the window at once.
    EXPECT_TRUE(delegate->requested.empty());

    ui.loop().runPending();
    EXPECT_EQ(delegate->requested, std::vector<std::string>{"de-CH legacy"});
    EXPECT_EQ(constructed, 1);
    // The order is part of the check: the close request callback first, then the constructed
    // handler's own call, the permission status, and last the waiting title and pause in the order
    // they were made. The early `enablePauseButton` is missing from the list.
    EXPECT_EQ(calls(), (std::vector<std::string>{"setCloseRequest", "connected", "setStatus NO",
                                                 "setTitle Quillön Support", "forcePauseCustomerScreenSharing"}));

    // Once the window exists, direct operations reach it at once.
    view->enablePauseButton();
    EXPECT_EQ(calls().back(), "enablePauseButton");

    // Destroying the View must give the window back through the delegate, exactly once.
    view.reset();
    EXPECT_EQ(delegate->destroyed, 1);
}

TEST_F(ViewTest, TheChatStyleAsksForTheChatWindowAndBlocksAfterTheBridgeWentDoNothing) {
    create(MainWindowStyle::Chat);
    view->setTitle("late");
    // The blocks queued by the constructor and by `setTitle` are still in the loop. When they run
    // next they must notice that the View is gone and leave both the delegate and the window
    // alone.
    view.reset();
    ui.loop().runPending();
    EXPECT_TRUE(delegate->requested.empty());
    EXPECT_TRUE(calls().empty());

    // A second View on the same loop and delegate works as usual. `requested` then holds one
    // entry, which shows that the first View added none even now.
    create(MainWindowStyle::Chat);
    ui.loop().runPending();
    EXPECT_EQ(delegate->requested, std::vector<std::string>{"de-CH chat"});
}

TEST_F(ViewTest, SharedScreenStatesOneToFourSetThePauseStateAndOthersNothing) {
    create();
    ui.loop().runPending();
    const struct {
        ScreenShareState state;
        // Null means that the state must cause no call at all.
        const char* sent;
    } cases[] = {
        {ScreenShareState::TechnicianStarted, "setScreenSharingStatus YES"},
        {ScreenShareState::TechnicianEnded, "setScreenSharingStatus NO"},
        {ScreenShareState::CustomerStarted, "setScreenSharingStatus NO"},
        {ScreenShareState::CustomerEnded, "setScreenSharingStatus YES"},
        {ScreenShareState::CustomerPaused, nullptr},
        {ScreenShareState::CustomerResumed, nullptr},
        {ScreenShareState::None, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        // Drops the lines of the window's creation and of the previous case, so each comparison
        // sees one message's effect.
        calls().clear();
        interprocess::ipcmessages::DisplayChanged message;
        message.state = c.state;
        // Start and end work in opposite ways for the two sides: a technician's start gives YES, a
        // customer's start gives NO, and the matching end gives the reverse.
        view->sharedScreenChanged(message);
        EXPECT_EQ(calls(), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    }
}

TEST_F(ViewTest, NonAsciiTextsPassUnchangedBothWays) {
    create();
    ui.loop().runPending();
    RecordingWindow& window = *delegate->window;
    calls().clear();
    // Holds characters of two, three and four bytes in UTF-8 (ü, 日 and the emoji), so a conversion
    // that handles just the shorter forms changes the text and fails.
    const std::string text = "Grüße – 日本 😀";

    IMessageContainer* messages = view->getChatWindow()->getMessageContainer();
    messages->addMessage("Zoë", text, true, 1700000000123);
    // The enum values are passed on as plain numbers, here 1 and 4, followed by the timestamp and
    // the arguments in order.
    messages->addSystemMessage(common::SystemMessageType{1}, common::SystemMessage{4}, 42, {text, "b"});
    // Of the five arguments the window gets two, the path and the 7 as its timestamp; "sender",
    // "name" and 99 do not reach it.
    messages->addFile("sender", "name", "/tmp/Ünïcode 😀.txt", 7, 99);
    messages->updateFileProgress("/tmp/Ünïcode 😀.txt", 5);
    messages->fileTransferFinished("/tmp/Ünïcode 😀.txt");
    messages->fileTransferFailed("/tmp/Ünïcode 😀.txt");
    // No window offers these.
    messages->fileTransferCancelled("guid", "technician");
    // Setting these two handlers must neither call them nor add a line, which the full comparison
    // below would show.
    messages->setCancelFileSendHandler([](std::string) { ADD_FAILURE(); });
    messages->setDownloadFileHandler([](std::string, std::string) { ADD_FAILURE(); });
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "addMessage " + text + " Zoë YES 1700000000123",
                           "addSystemMessage 1 4 42 " + text + " b",
                           "addFile /tmp/Ünïcode 😀.txt 7",
                           "updateFileProgress /tmp/Ünïcode 😀.txt 5",
                           "fileTransferFinished /tmp/Ünïcode 😀.txt",
                           "fileTransferFailed /tmp/Ünïcode 😀.txt",
                       }));

    std::vector<std::string> sent;
    // From here the direction turns round: the handlers are given to the View, and the test calls
    // the blocks that the View installed in the window.
    view->getChatWindow()->setSendMessageHandler([&](std::string message) { sent.push_back(message); });
    view->getChatWindow()->setFileSendRequestHandler([&](const std::string& path) { sent.push_back(path); });
    std::vector<bool> paused;
    view->getChatWindow()->setPauseSessionHandler([&](bool value) { paused.push_back(value); });
    window.send(text);
    window.send(text);  // a block may be called again
    window.sendFile("/Users/zoë/Dokumente/Bericht.pdf");
    window.pause(true);
    EXPECT_EQ(sent, (std::vector<std::string>{text, text, "/Users/zoë/Dokumente/Bericht.pdf"}));
    EXPECT_EQ(paused, std::vector<bool>{true});

    // Wide texts go out as UTF-8 and come back as UTF-32.
    std::vector<std::wstring> answered;
    // Starts as true so that the false passed by the window below makes a visible change;
    // otherwise a callback that never ran could pass.
    bool wasCancelled = true;
    view->showProxyCredentialsDialog(L"Jürgen", L"pässwörd€", "proxy.example:3128",
                                     [&](bool cancelled, const std::wstring& user, const std::wstring& password) {
                                         wasCancelled = cancelled;
                                         answered = {user, password};
                                     });
    // The View takes user, password and address; the window gets the address first.
    EXPECT_EQ(calls().back(), "showProxyCredentials proxy.example:3128 Jürgen pässwörd€");
    window.proxy(false, "Jürgen 😀", "nëu");
    EXPECT_FALSE(wasCancelled);
    // A wide character has 32 bits on macOS, so the emoji is a single element. The 12 bytes of the
    // user name must come back as 8 wide characters; a surrogate pair would give 9 and fail.
    EXPECT_EQ(answered, (std::vector<std::wstring>{L"Jürgen \U0001F600", L"n\u00EBu"}));
}

TEST_F(ViewTest, DialogAnswersAndCloseRequestsReachTheirCallers) {
    create();
    ui.loop().runPending();
    RecordingWindow& window = *delegate->window;

    std::vector<bool> answers;
    view->showUnattendedPermissionDialog([&](bool accepted) { answers.push_back(accepted); });
    // Answered before the next dialog opens, since that one overwrites the stored `accepted`
    // callback.
    window.accepted(true);
    view->showFileBrowserPermissionDialog([&](bool accepted) { answers.push_back(accepted); });
    window.accepted(false);
    // The window answers "cancelled", the caller hears "confirmed".
    view->showEndSessionConfirmationDialog([&](bool confirmed) { answers.push_back(confirmed); });
    // The answer is negated on its way: cancelled false arrives as true, cancelled true as false.
    // These are the last two of the four expected values, and they come from one block called
    // twice.
    window.cancelled(false);
    window.cancelled(true);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));

    // The window's close request goes to the application, as an end of the
    // session; without an application it goes nowhere.
    window.closeRequest();
    RecordingApplication application;
    view->setApplicationCloser(&application);
    window.closeRequest();
    // One entry for two close requests: the first came before an application was set and is
    // neither kept nor delivered later.
    EXPECT_EQ(application.closeRequests, std::vector<UiCloseType>{UiCloseType::EndSession});

    view->onRebooting();
    // A reboot must not be held up by a question to the user, so the window is told to skip its
    // confirmation.
    EXPECT_EQ(calls().back(), "suppressConfirmationDialog");
}

TEST_F(ViewTest, OpenUrlOpensOnlyWhatMakesAUrl) {
    create();
    auto opener = macos::IUrlOpener::create();
    // The opener is process-wide and records addresses in place of opening them; the test takes it
    // out again at the end so that later tests do not use it. No loop runs here, as `openUrl`
    // needs no window.
    macos::setUrlOpener(opener);
    // The one accepted address reaches the opener unchanged: "%20" is not decoded, and the query
    // and fragment stay.
    view->openUrl("https://support.example/help?topic=a%20b#top");
    // The five that follow are refused for different reasons: a bare space, "%zz" which is no
    // hexadecimal escape, empty text, and two texts without a scheme.
    view->openUrl("https://support.example/a b");
    view->openUrl("https://support.example/%zz");
    view->openUrl("");
    view->openUrl("--version");
    view->openUrl("relative/x");
    EXPECT_EQ(opener->openedUrls(), std::vector<std::string>{"https://support.example/help?topic=a%20b#top"});
    macos::setUrlOpener(nullptr);
}

TEST_F(ViewTest, WithPermissionsGrantedNoPermissionWindowOpens) {
    create();
    ui.loop().runPending();
    EXPECT_EQ(calls().back(), "setStatus NO");
    // The controller is created on need, so with both permissions granted it stays null and is not
    // merely hidden.
    EXPECT_FALSE(delegate->permissionWindowController());
}

TEST_F(ViewTest, WithoutThemThePermissionWindowOpensAndTheStatusFollowsTheGrant) {
    // One missing permission is enough. It is withdrawn before the View is created, because the
    // status is worked out when the window is set up.
    permissions->setGranted(macos::PrivacyPermission::ScreenRecording, false);
    create();
    ui.loop().runPending();
    EXPECT_EQ(calls().back(), "setStatus YES");
    const auto& permissionWindow = delegate->permissionWindowController();
    // Asserted and not just expected, because the lines below dereference the controller and its
    // window.
    ASSERT_TRUE(permissionWindow);
    ASSERT_NE(permissionWindow->window(), nullptr);
    EXPECT_TRUE(permissionWindow->window()->isVisible());

    // Long enough for at least two polls. With the permission still missing, they must leave the
    // status at YES.
    ui.loop().advance(5s);
    EXPECT_EQ(calls().back(), "setStatus YES");
    permissions->setGranted(macos::PrivacyPermission::ScreenRecording, true);
    // The requester's next poll, two seconds apart, sees the grant.
    ui.loop().advance(2100ms);
    // Polls two seconds apart put at least one inside a span of 2.1 seconds, wherever the previous
    // one fell.
    EXPECT_EQ(calls().back(), "setStatus NO");
    // The window is hidden but its controller remains, so the reference taken above can still be
    // used.
    EXPECT_FALSE(permissionWindow->window()->isVisible());
}

}  // namespace
}  // namespace quillon::ui
