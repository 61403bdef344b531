/*
 * Drives the process through JSON commands in two ways: passed straight to performControlCommand,
 * and sent by a client over the control socket. The direct tests act on a window with a button, a
 * field and a player, and check that a command does what the user's action would do or is refused
 * with an error. The socket tests run the main loop on the test's thread while the client waits on
 * another, and look at who is answered, on which thread, and what is created and removed on disk.
 * The socket opens only after setControlSocketEnabled(true).
 */
#include "macos/ControlCommands.h"
#include "macos/ControlSocket.h"
#include "macos/NotificationCenter.h"
#include "macos/RunLoop.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"
#include "macos/VideoPlayer.h"
#include "macos/appkit/Window.h"

#include "support/ControlSocketClient.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace macos {
namespace {

// Text that is not valid JSON leaves a document that is not an object, which okOf reports as a
// failure.
rapidjson::Document answerOf(const std::string& request) {
    rapidjson::Document answer;
    answer.Parse(performControlCommand(request).c_str());
    return answer;
}

bool okOf(const rapidjson::Document& answer) {
    // The order of the tests matters: looking up a missing member or reading a value of another
    // type is an assertion failure in RapidJSON, so the object and the member are checked first.
    return answer.IsObject() && answer.HasMember("ok") && answer["ok"].GetBool();
}

// A window with a button, a field and a player, as a resource would give it.
struct Panel {
    // The action captures this, so a Panel must stay where it was built. The field gets no action,
    // which a later test relies on to have its click refused.
    Panel() {
        auto content = std::make_shared<View>();
        button->setIdentifier("go");
        button->setAction("go:", [this](Control&) { ++clicks; });
        field->setIdentifier("name");
        playerView->setIdentifier("video");
        playerView->setPlayer(player);
        content->addSubview(button);
        content->addSubview(field);
        content->addSubview(playerView);
        window.setContentView(content);
        window.makeKeyAndOrderFront();
    }
    Window window{"Panel"};
    std::shared_ptr<Button> button = std::make_shared<Button>();
    std::shared_ptr<TextField> field = std::make_shared<TextField>();
    std::shared_ptr<PlayerView> playerView = std::make_shared<PlayerView>();
    std::shared_ptr<IVideoPlayer> player = IVideoPlayer::create("/bundle/clip.mp4");
    int clicks = 0;
};

// An observer of a process-wide centre that goes with its test, whose
// variables it writes.
class ScopedObserver {
public:
    ScopedObserver(INotificationCenter& center, const std::string& name, const void* object,
                   INotificationCenter::Handler handler)
        : _center(center), _id(center.addObserver(name, object, std::move(handler))) {}
    ~ScopedObserver() { _center.removeObserver(_id); }
    // A copy would remove the same observer a second time when it goes.
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    // Only a reference is kept, so the centre has to outlive the observer; both centres used here
    // are process-wide.
    INotificationCenter& _center;
    INotificationCenter::ObserverId _id;
};

TEST(ControlCommands, ActOnTheProcessAsAUserOrTheSystemWould) {
    Panel panel;
    std::string heard;
    // Declared after heard, so it is destroyed first and the handler cannot write to a string that
    // is gone.
    const ScopedObserver powerOff(workspaceNotificationCenter(), kWorkspaceWillPowerOffNotification, nullptr,
                                  [&](const Notification& n) { heard = n.userInfo.at("why"); });
    EXPECT_TRUE(okOf(answerOf(
        R"({"command": "post", "center": "workspace", "name": "NSWorkspaceWillPowerOffNotification",
            "userInfo": {"why": "restart"}})")));
    // No loop runs in this test, so the notification must have been delivered before the command
    // returned.
    EXPECT_EQ(heard, "restart");

    EXPECT_TRUE(okOf(answerOf(R"({"command": "click", "window": "Panel", "view": "go"})")));
    EXPECT_TRUE(okOf(answerOf(R"({"command": "setValue", "window": "Panel", "view": "name", "value": "Zoë"})")));
    EXPECT_EQ(panel.clicks, 1);
    EXPECT_EQ(panel.field->stringValue(), "Zoë");

    panel.player->play();
    int ends = 0;
    // Observes the current item of this panel's player only; the end of another item would not be
    // counted.
    const ScopedObserver ended(defaultNotificationCenter(), kPlayerItemDidPlayToEndTimeNotification,
                               panel.player->currentItem(), [&](const Notification&) { ++ends; });
    EXPECT_TRUE(okOf(answerOf(R"({"command": "endVideo", "window": "Panel", "view": "video"})")));
    EXPECT_EQ(ends, 1);

    const auto windows = answerOf(R"({"command": "windows"})");
    // A null model means that no window with this title was listed; the assertion keeps the lines
    // below from following it.
    const rapidjson::Value* model = testsupport::windowModel(windows, "Panel");
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE((*model)["visible"].GetBool());
    EXPECT_STREQ((*testsupport::viewModel(*model, "name"))["value"].GetString(), "Zoë");
    EXPECT_FALSE((*testsupport::viewModel(*model, "video"))["player"]["playing"].GetBool());  // paused at the end

    EXPECT_TRUE(okOf(answerOf(R"({"command": "setDefault", "key": "AppleInterfaceStyle", "value": "Dark"})")));
    EXPECT_EQ(userDefaultString("AppleInterfaceStyle").value_or(""), "Dark");
    // An explicit null removes the setting. Leaving the value out altogether is an error, as the
    // list of refused requests in the next test shows.
    EXPECT_TRUE(okOf(answerOf(R"({"command": "setDefault", "key": "AppleInterfaceStyle", "value": null})")));
    EXPECT_FALSE(userDefaultString("AppleInterfaceStyle"));

    urlOpener().openURL("https://example.test/help");
    const auto urls = answerOf(R"({"command": "openedUrls"})");
    ASSERT_TRUE(okOf(urls));
    EXPECT_STREQ(urls["urls"][0].GetString(), "https://example.test/help");

    const auto closed = answerOf(R"({"command": "closeWindow", "window": "Panel"})");
    EXPECT_TRUE(closed["closed"].GetBool());
    EXPECT_FALSE(panel.window.isVisible());
}

TEST(ControlCommands, RefusesWhatTheUserCouldNotDo) {
    Panel panel;
    // Hiding the button turns an otherwise good click into one that must be refused.
    panel.button->setHidden(true);
    const char* const refused[] = {
        "not json",
        R"({"command": "reboot"})",
        R"({"command": "post", "center": "nowhere", "name": "x"})",
        R"({"command": "click", "window": "Panel", "view": "go"})",       // hidden
        R"({"command": "click", "window": "Panel", "view": "name"})",     // no action
        R"({"command": "click", "window": "Elsewhere", "view": "go"})",
        R"({"command": "click", "window": "Panel", "view": "missing"})",
        R"({"command": "endVideo", "window": "Panel", "view": "name"})",  // no player view
        R"({"command": "setDefault", "key": "AppleInterfaceStyle"})",
    };
    for (const char* request : refused) {
        const auto answer = answerOf(request);
        EXPECT_FALSE(okOf(answer)) << request;
        EXPECT_TRUE(answer["error"].IsString()) << request;
    }
    // The button is shown again so that the window being off screen is the one reason left for the
    // refusal.
    panel.button->setHidden(false);
    panel.window.orderOut();  // a window off screen takes no clicks
    EXPECT_FALSE(okOf(answerOf(R"({"command": "click", "window": "Panel", "view": "go"})")));
    // Covers all the requests above: a refused click must not have run the action either.
    EXPECT_EQ(panel.clicks, 0);
}

const char* const kPostPowerOff =
    R"({"command": "post", "center": "workspace", "name": "NSWorkspaceWillPowerOffNotification"})";

// Uses lstat, so a link is reported as itself and not as its target. The mask drops the file type
// and keeps the permission bits with setuid, setgid and sticky. A missing path gives 0, which
// matches none of the expected modes.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Runs the main loop on this thread while `client` runs on another.
void withMainLoop(const std::function<void()>& client) {
    // The client blocks until its answer comes, and the answer is produced on the main loop, so
    // the two cannot share a thread.
    std::thread clientThread([&client] {
        client();
        // The stop is posted once the client is done, so it runs as a block on the loop's own
        // thread.
        IRunLoop::main().post([] { IRunLoop::main().stop(); });
    });
    IRunLoop::main().run();
    // After the join the caller can read what the client wrote without a lock.
    clientThread.join();
}

TEST(ControlSocket, OpensOnlyWhenTheSettingsEnableIt) {
    testsupport::TempDir appdata;
    std::string problem;
    EXPECT_EQ(IControlSocket::open(appdata.path(), "AttendedUi", &problem), nullptr);
    EXPECT_NE(problem.find("do not enable"), std::string::npos);
    // A refused open must leave no folder behind.
    EXPECT_FALSE(::access(appdata.file("AttendedUi.control").c_str(), F_OK) == 0);
}

TEST(ControlSocket, AnswersItsOwnersRequestsOnTheMainLoop) {
    testsupport::TempDir appdata;
    setControlSocketEnabled(true);
    std::string problem;
    auto socket = IControlSocket::open(appdata.path(), "AttendedUi", &problem);
    ASSERT_TRUE(socket) << problem;
    EXPECT_EQ(socket->path(), appdata.file("AttendedUi.control/socket"));
    // Two layers: others cannot enter the folder, and the socket in it is open to its owner alone.
    EXPECT_EQ(modeOf(appdata.file("AttendedUi.control")), 0700u);
    EXPECT_EQ(modeOf(socket->path()), 0600u);

    std::thread::id heardOn;
    workspaceNotificationCenter().addObserver(kWorkspaceWillPowerOffNotification, nullptr,
                                              [&](const Notification&) { heardOn = std::this_thread::get_id(); });
    testsupport::ControlAnswer answer;
    withMainLoop([&] { answer = testsupport::controlRequest(socket->path(), kPostPowerOff); });
    EXPECT_TRUE(answer.ok()) << answer.text;
    // withMainLoop runs the loop on the calling thread, so the notification must be heard here and
    // not on the client's thread.
    EXPECT_EQ(heardOn, std::this_thread::get_id());

    socket.reset();
    // Closing takes away the whole folder, not just the socket in it.
    EXPECT_FALSE(::access(appdata.file("AttendedUi.control").c_str(), F_OK) == 0);
}

TEST(ControlSocket, HangsUpOnAnotherUserEvenWhenItsFolderIsOpen) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    testsupport::TempDir appdata;
    setControlSocketEnabled(true);
    auto socket = IControlSocket::open(appdata.path(), "AttendedUi");
    ASSERT_TRUE(socket);
    // Opened wide on purpose: the peer check alone must keep the other out.
    testsupport::openPathForOtherUsers(appdata.file("AttendedUi.control"));
    ::chmod(appdata.file("AttendedUi.control").c_str(), 0755);
    ::chmod(socket->path().c_str(), 0777);
    int powerOffs = 0;
    workspaceNotificationCenter().addObserver(kWorkspaceWillPowerOffNotification, nullptr,
                                              [&](const Notification&) { ++powerOffs; });
    testsupport::ControlAnswer theirs;
    withMainLoop([&] {
        theirs = testsupport::controlRequest(socket->path(), kPostPowerOff, testsupport::ControlClientUser::Other);
    });
    EXPECT_EQ(theirs.exitCode, 3) << theirs.text;
    // The request was not performed at all, rather than performed and left unanswered.
    EXPECT_EQ(powerOffs, 0);
}

TEST(ControlSocket, RefusesAFolderThatIsNotItsOwnersOwn) {
    testsupport::TempDir appdata;
    setControlSocketEnabled(true);
    ASSERT_EQ(::mkdir(appdata.file("AttendedUi.control").c_str(), 0777), 0);
    ASSERT_EQ(::chown(appdata.file("AttendedUi.control").c_str(), testsupport::kOtherUserId,
                      testsupport::kOtherUserId), 0);
    // The link leads to the test's own folder, so a check that followed it would find the right
    // owner. The refusal has to come from looking at the link itself.
    ASSERT_EQ(::symlink(appdata.path().c_str(), appdata.file("Agent.control").c_str()), 0);
    for (const char* name : {"AttendedUi", "Agent"}) {
        std::string problem;
        EXPECT_EQ(IControlSocket::open(appdata.path(), name, &problem), nullptr) << name;
        EXPECT_NE(problem.find("not a folder of this user"), std::string::npos) << problem;
    }
    // The refusal comes before anything is created, so no socket lies in the other user's folder.
    EXPECT_FALSE(::access(appdata.file("AttendedUi.control/socket").c_str(), F_OK) == 0);
}

}  // namespace
}  // namespace macos
