/*
 * Tests the permission window: which rows and captions it shows, how a changed grant updates it,
 * and when it closes. Most tests give the window a scripted requester and the real window
 * resource, change a status by hand, and read the views and the recorded player calls at once. The
 * last test runs the window in a separate process on the real requester, edits the permissions
 * file and watches the window's model through the control socket. Bundle path, user defaults and
 * URL opener are shared by the whole process, so the fixture and the tests set them before a
 * window is shown.
 */
#include "unattended/sharedui/XJPermissionWindowController.h"

#include "macos/BundleResources.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"
#include "macos/VideoPlayer.h"

#include "support/ControlSocketClient.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/macos/FakePrivacyPermissions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

using namespace std::chrono_literals;
using Type = common::IPermissionRequester::PermissionType;
using Status = common::IPermissionRequester::PermissionStatus;

// A requester whose statuses the test changes; a change reaches the window
// as the real requester's poll reports it.
class ScriptedRequester final : public common::IPermissionRequester {
public:
    // The two callables given to each permission do nothing and return false, so a status can move
    // only through change().
    explicit ScriptedRequester(const std::vector<std::pair<Type, bool>>& permissions) {
        for (const auto& [type, granted] : permissions) {
            _permissions.emplace_back(type, granted ? Status::Granted : Status::Denied, [] { return false; },
                                      [] { return false; });
        }
    }
    const std::vector<Permission>& getPermissions() const override { return _permissions; }
    // Counted so that a test can tell a window that started the checks once from one that never
    // loaded and started none.
    void startCheckingPermissions() override { ++starts; }
    // An empty list counts as all granted. The window without any rows stays open all the same,
    // because no change is ever reported for it.
    bool areAllPermissionsGranted() const override {
        for (const auto& permission : _permissions) {
            if (permission.status != Status::Granted) {
                return false;
            }
        }
        return true;
    }
    // Each permission gets a copy of the callback. Moving it, as the parameter's type would allow,
    // would leave the permissions after the first without a notifier.
    void setUiNotifierCallbacksForPermissions(UiNotifier&& callback) override {
        for (auto& permission : _permissions) {
            permission.uiNotifier = callback;
        }
    }

    // The status is stored before the notifier runs, so areAllPermissionsGranted() already gives
    // the new answer when the window asks during the callback; otherwise the last grant could not
    // close it. A type that is not in the list changes nothing and notifies nobody.
    void change(Type type, bool granted) {
        for (auto& permission : _permissions) {
            if (permission.type == type) {
                permission.status = granted ? Status::Granted : Status::Denied;
                if (permission.uiNotifier) {
                    permission.uiNotifier(type, granted);
                }
            }
        }
    }

    int starts = 0;

private:
    std::vector<Permission> _permissions;
};

// Filled by position, so the order has to follow the struct's declaration. The texts all differ,
// so two swapped fields fail a comparison: "text 62" is expected on the screen recording button,
// "text 12" on the accessibility one.
PermissionWindowTexts texts() {
    return PermissionWindowTexts{"text 100", "text 49",  "text 99", "text 56", "text 106",
                                 "text 47",  "text 62", "text 110", "text 35", "text 12"};
}

// The bundle's real window resource, beside a video file of its own.
class PermissionWindowTest : public ::testing::Test {
protected:
    PermissionWindowTest() {
        // Copied from the source tree, so the identifiers that the tests look up are those of the
        // real resource; renaming a view there breaks them here.
        resources.write("XJPermissionWindowController.window.json",
                        testsupport::readFile(std::string(QUILLON_SOURCE_DIR) +
                                              "/resources/XJPermissionWindowController.window.json"));
        // An empty file is enough: the tests look at the item's path and at the player's calls,
        // not at a picture.
        resources.write("qlnpermissionVid.mp4", "");
        // Has to be set before a window is made, as the window and its video are found there. It
        // holds for the whole process, so the destructor takes it back.
        macos::setMainBundleResourcePath(resources.path());
        // Removes the dark style that another test may have left behind; the blue and black tints
        // below are those without it.
        macos::setUserDefault("AppleInterfaceStyle", std::nullopt);
    }
    ~PermissionWindowTest() override { macos::setMainBundleResourcePath(""); }

    // Makes a fresh requester and window, so it can be called several times in one test. Each call
    // destroys the previous window, and the requester pointer moves on to the new one.
    void show(const std::vector<std::pair<Type, bool>>& permissions) {
        auto scripted = std::make_unique<ScriptedRequester>(permissions);
        // The controller takes ownership in the next statement; this plain pointer stays good as
        // long as that controller lives.
        requester = scripted.get();
        controller = std::make_unique<XJPermissionWindowController>("XJPermissionWindowController",
                                                                    std::move(scripted), texts());
        controller->showWindow();
        // A failed ASSERT leaves show() but not the test that called it.
        ASSERT_NE(controller->window(), nullptr) << controller->loadProblem();
    }

    // Null means either that no view has the identifier or that it is of another class. The row
    // test relies on null for rows that are not shown.
    template <typename ViewClass = macos::View>
    std::shared_ptr<ViewClass> view(const std::string& identifier) {
        return std::dynamic_pointer_cast<ViewClass>(controller->window()->findView(identifier));
    }
    std::shared_ptr<macos::ImageView> status(const char* row) { return view<macos::ImageView>(row); }
    std::shared_ptr<macos::IVideoPlayer> player() { return view<macos::PlayerView>("playerView")->player(); }

    // Declared first and so destroyed last, after the controller that uses the files in it.
    testsupport::TempDir resources;
    ScriptedRequester* requester = nullptr;
    std::unique_ptr<XJPermissionWindowController> controller;
};

// The tints without the dark style: blue for a granted row, black for a denied one.
const macos::Color kBlue = macos::Color::calibrated(0, 0, 1, 1);
const macos::Color kBlack = macos::Color::calibrated(0, 0, 0, 1);

TEST_F(PermissionWindowTest, RowsAndCaptionFollowTheRequestersList) {
    // The caption is "text 100" only when accessibility is listed alone; each other list here,
    // even an empty one, gives "text 49". The value 7 stands for a type the window does not know:
    // it gets no row and does not stop the window from opening.
    const struct {
        const char* name;
        std::vector<std::pair<Type, bool>> permissions;
        bool screenRecordingRow;
        bool accessibilityRow;
        const char* caption;
    } cases[] = {
        {"only accessibility", {{Type::Accessibility, false}}, false, true, "text 100"},
        {"both", {{Type::ScreenRecording, false}, {Type::Accessibility, false}}, true, true, "text 49"},
        {"neither", {}, false, false, "text 49"},
        {"an unknown type", {{static_cast<Type>(7), false}}, false, false, "text 49"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.permissions);
        EXPECT_EQ(view("screenRecordingView") != nullptr, c.screenRecordingRow);
        EXPECT_EQ(view("accessibilityView") != nullptr, c.accessibilityRow);
        EXPECT_EQ(view<macos::TextField>("textOfVideoPlayer")->stringValue(), c.caption);
        // Each show() brings a new requester, so the count is 1 in every case and does not add up.
        EXPECT_EQ(requester->starts, 1);
        EXPECT_TRUE(controller->window()->isVisible());
    }

    // The texts and the rows' first state, with both listed.
    show({{Type::ScreenRecording, false}, {Type::Accessibility, false}});
    EXPECT_EQ(controller->window()->title(), "text 99");
    EXPECT_EQ(view<macos::TextField>("textOfPermissionRequestTop")->stringValue(), "text 56");
    EXPECT_EQ(view<macos::TextField>("textOfScreenRecordingTitle")->stringValue(), "text 106");
    EXPECT_EQ(view<macos::TextField>("textOfScreenRecordingDescription")->stringValue(), "text 47");
    EXPECT_EQ(view<macos::TextField>("textOfAccessibilityTitle")->stringValue(), "text 110");
    EXPECT_EQ(view<macos::TextField>("textOfAccessibilityDescription")->stringValue(), "text 35");
    for (const auto& [button, title] : {std::pair<const char*, const char*>{"screenRecordingButton", "text 62"},
                                        {"accessibilityButton", "text 12"}}) {
        EXPECT_EQ(view<macos::Button>(button)->title(), title);
        EXPECT_TRUE(view<macos::Button>(button)->isSizedToFit());
        EXPECT_FALSE(view<macos::Button>(button)->isHidden());
    }
    // Both were listed as denied, so the rows start with the cross before any change is reported.
    for (const char* row : {"screenRecordingStatus", "accessibilityStatus"}) {
        EXPECT_EQ(status(row)->image(), "Cross");
        EXPECT_EQ(status(row)->contentTintColor(), kBlack);
        EXPECT_EQ(status(row)->imageScaling(), macos::ImageView::Scaling::ProportionallyUpOrDown);
    }
}

TEST_F(PermissionWindowTest, ClosesWithThePausedVideoOnceTheLastPermissionIsGranted) {
    show({{Type::ScreenRecording, false}, {Type::Accessibility, false}});
    // One of two granted: its own row gets the tick and loses its button, while the other row, the
    // window and the video stay as they were.
    requester->change(Type::ScreenRecording, true);
    EXPECT_EQ(status("screenRecordingStatus")->image(), "Tick");
    EXPECT_EQ(status("screenRecordingStatus")->contentTintColor(), kBlue);
    EXPECT_TRUE(view("screenRecordingButton")->isHidden());
    EXPECT_EQ(status("accessibilityStatus")->image(), "Cross");
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(player()->isPlaying());

    requester->change(Type::Accessibility, true);
    EXPECT_EQ(status("accessibilityStatus")->image(), "Tick");
    EXPECT_FALSE(player()->isPlaying());
    // The whole list is compared, so the video is paused exactly once and is not started again.
    EXPECT_EQ(player()->calls(), (std::vector<std::string>{"play", "pause"}));
    // The window is hidden, not destroyed, so its views can still be read after it has closed.
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(PermissionWindowTest, AllGrantedAtShowingStaysOpenWithItsRowsTicked) {
    // The statuses are granted from the start and not through change(), so no notifier has run.
    show({{Type::ScreenRecording, true}, {Type::Accessibility, true}});
    EXPECT_EQ(status("screenRecordingStatus")->image(), "Tick");
    EXPECT_TRUE(view("accessibilityButton")->isHidden());
    EXPECT_TRUE(controller->window()->isVisible());  // only a change closes it
}

TEST_F(PermissionWindowTest, TheAppearanceTintsTheNextUpdateAndIconsShownKeepTheirs) {
    show({{Type::ScreenRecording, false}, {Type::Accessibility, false}});
    // Changed after the rows were drawn. The setting is looked at when a row is updated, so the
    // accessibility row, which gets no update, is still black at the end of this part.
    macos::setUserDefault("AppleInterfaceStyle", std::string("Dark"));
    EXPECT_EQ(status("accessibilityStatus")->contentTintColor(), kBlack);
    requester->change(Type::ScreenRecording, true);
    // With the dark style a granted row is white and a denied one gray, in place of blue and
    // black.
    EXPECT_EQ(status("screenRecordingStatus")->contentTintColor(), macos::Color::white());
    requester->change(Type::ScreenRecording, false);
    EXPECT_EQ(status("screenRecordingStatus")->image(), "Cross");
    EXPECT_EQ(status("screenRecordingStatus")->contentTintColor(), macos::Color::systemGray());
    EXPECT_FALSE(view("screenRecordingButton")->isHidden());  // shown again when taken back
    EXPECT_EQ(status("accessibilityStatus")->contentTintColor(), kBlack);

    // Before 10.14 an image view takes no tint.
    testsupport::ScopedSystemVersion old({10, 13, 6});
    // Shown again while the older version is in force, so the rows are built under 10.13.6. The
    // cross is still set, but the tint stays empty although the dark style is still on.
    show({{Type::Accessibility, false}});
    EXPECT_EQ(status("accessibilityStatus")->image(), "Cross");
    EXPECT_FALSE(status("accessibilityStatus")->contentTintColor());
}

TEST_F(PermissionWindowTest, TheVideoLoopsAndTheButtonsOpenTheirPreferencePanes) {
    // Done before the clicks, because the list of opened addresses compared below must hold this
    // test's two and nothing from earlier.
    macos::setUrlOpener(nullptr);
    show({{Type::ScreenRecording, false}, {Type::Accessibility, false}});
    EXPECT_EQ(player()->itemPath(), resources.file("qlnpermissionVid.mp4"));
    // Reaching the end leads to a seek to 0 with no further play. Two ends give "seek 0" twice
    // after the one "play", and the player still counts as playing.
    player()->itemDidPlayToEnd();
    player()->itemDidPlayToEnd();
    EXPECT_EQ(player()->calls(), (std::vector<std::string>{"play", "seek 0", "seek 0"}));
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_FALSE(player()->isAtEnd());

    EXPECT_TRUE(view<macos::Button>("accessibilityButton")->performClick());
    EXPECT_TRUE(view<macos::Button>("screenRecordingButton")->performClick());
    // In the order of the clicks, accessibility first. The pane for screen recording is named
    // Privacy_ScreenCapture.
    EXPECT_EQ(macos::urlOpener().openedUrls(),
              (std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"}));
}

TEST_F(PermissionWindowTest, WithoutItsResourcesNothingLoadsOrPlays) {
    // Removed before the window is made. The player then has no item: play is still called once,
    // but reaching the end causes no seek.
    std::remove(resources.file("qlnpermissionVid.mp4").c_str());
    show({{Type::ScreenRecording, false}});
    EXPECT_EQ(player()->currentItem(), nullptr);
    player()->itemDidPlayToEnd();
    EXPECT_EQ(player()->calls(), (std::vector<std::string>{"play"}));

    std::remove(resources.file("XJPermissionWindowController.window.json").c_str());
    // Built by hand, because show() asserts that there is a window and here there must be none.
    auto scripted = std::make_unique<ScriptedRequester>(std::vector<std::pair<Type, bool>>{});
    ScriptedRequester* missing = scripted.get();
    XJPermissionWindowController window("XJPermissionWindowController", std::move(scripted), texts());
    window.showWindow();
    EXPECT_EQ(window.window(), nullptr);
    // Without a window the permission checks are not started either. The pointer is still good, as
    // the controller that owns the requester lives to the end of the test.
    EXPECT_EQ(missing->starts, 0);
}

// permissions.json rewritten whole, as the stand-in asks.
void writePermissions(const std::string& appdata, const std::string& content) {
    // Written beside the real file and then renamed over it. The rename replaces the file in one
    // step, so a poll in the other process reads either the old or the new content, not half of
    // it.
    const std::string temporary = appdata + "/permissions.json.new";
    FILE* file = std::fopen(temporary.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(content.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(std::rename(temporary.c_str(), (appdata + "/permissions.json").c_str()), 0);
}

TEST(PermissionWindowProcess, EditingThePermissionsFileMovesTheWindowWithinThePoll) {
    testsupport::TempDir root;
    const std::string standins = root.write("standins.json", R"({"controlSocket": true, "macosVersion": "10.15"})");
    const std::string appdata = root.file("appdata");
    root.write("appdata/.keep", "");
    // In place before the process starts, so the window's first state has both permissions denied.
    writePermissions(appdata, R"({"ScreenRecording": false, "Accessibility": false})");
    testsupport::Subprocess probe(
        {std::string(QUILLON_BIN_DIR) + "/sharedui_probe", "permissions", standins, appdata});
    const std::string line = probe.readLineStartingWith("control ", 20s).value_or("");
    ASSERT_FALSE(line.empty());
    const std::string socket = line.substr(std::string("control ").size());

    // Asks the process anew at each call. A window that is not in the answer counts as false, so
    // waitFor() goes on trying instead of failing.
    const auto window = [&socket](const std::function<bool(const rapidjson::Value&)>& holds) {
        const auto answer = testsupport::controlRequest(socket, R"({"command": "windows"})");
        const rapidjson::Value* model = testsupport::windowModel(answer.json, "XJPermissionWindowController");
        return model != nullptr && holds(*model);
    };
    const auto image = [](const rapidjson::Value& model, const char* row) {
        return std::string((*testsupport::viewModel(model, row))["image"].GetString());
    };
    // Needs no waiting: the probe shows its window before it prints the control line read above.
    ASSERT_TRUE(window([&](const rapidjson::Value& model) {
        return model["visible"].GetBool() && model["title"] == "text 99" &&
               image(model, "screenRecordingStatus") == "Cross" && image(model, "accessibilityStatus") == "Cross";
    }));

    writePermissions(appdata, R"({"ScreenRecording": true, "Accessibility": false})");
    // The edit reaches the window through the requester's poll of the file, so the condition is
    // tried again for up to 3.5 s.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return window([&](const rapidjson::Value& model) {
                return image(model, "screenRecordingStatus") == "Tick" &&
                       (*testsupport::viewModel(model, "screenRecordingButton"))["hidden"].GetBool() &&
                       model["visible"].GetBool();
            });
        },
        3500ms));

    writePermissions(appdata, R"({"ScreenRecording": true, "Accessibility": true})");
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            // A closed window has to stay in the answer for this to hold, since a missing one
            // counts as false.
            return window([&](const rapidjson::Value& model) {
                return !model["visible"].GetBool() && image(model, "accessibilityStatus") == "Tick" &&
                       !(*testsupport::viewModel(model, "playerView"))["player"]["playing"].GetBool();
            });
        },
        3500ms));
}

}  // namespace
}  // namespace quillon::unattended
