/*
 * Checks the application delegate in two settings. The fixture tests run in the test's own
 * process: they register the class, load the menu resource, take the delegate from the shared
 * application and then look at the menu, windows and activity it manages. The process tests start
 * ui_probe, wait for the line that names its control socket and drive the windows by JSON requests
 * over it. In both, a shown "text N" is the catalogue's text for the id N, so a failed comparison
 * tells which entry was used.
 */
#include "ui/cocoa/XJAppDelegate.h"

#include "macos/BundleResources.h"
#include "macos/ProcessInfo.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/MenuResource.h"
#include "ui/LocalizationWrapper.h"
#include "ui/MainWindowController.h"
#include "unattended/sharedui/XJPermissionWindowController.h"

#include "support/ControlSocketClient.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/ui/UiFixture.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;

class AppDelegateTest : public ::testing::Test {
protected:
    // The UiFixture member is constructed before this body runs, so the class is registered and
    // the menu loaded inside its environment. The delegate is read from the application last, and
    // it stays null if it is of another type.
    AppDelegateTest() {
        XJAppDelegate::registerClass();
        EXPECT_TRUE(macos::loadMenuResource("XJMainMenu"));
        delegate = std::dynamic_pointer_cast<XJAppDelegate>(macos::Application::shared().delegate());
    }

    // Declared first, so it is constructed before the delegate pointer and destroyed after that
    // pointer is released.
    testsupport::UiFixture ui;
    std::shared_ptr<XJAppDelegate> delegate;
};

// Every title of the menu resource as it is, next to what the menu shows.
void collectTitles(const rapidjson::Value& resourceMenu, const macos::Menu& shown,
                   std::vector<std::pair<std::string, std::string>>& titles) {
    // A menu and the item that opens it have separate titles, so a submenu adds two pairs: one
    // from its item in the loop below and one here when the function calls itself.
    titles.emplace_back(resourceMenu.HasMember("title") ? resourceMenu["title"].GetString() : "", shown.title());
    const auto& items = resourceMenu["items"].GetArray();
    // The loop pairs the two lists by index, so they must be equally long. A failed ASSERT returns
    // only from this call, and it needs a function returning void, which is why the titles go out
    // through a parameter.
    ASSERT_EQ(items.Size(), shown.itemArray().size());
    for (rapidjson::SizeType i = 0; i < items.Size(); ++i) {
        const auto& item = shown.itemArray()[i];
        // Separators are passed over before the title is read, because RapidJSON's operator[]
        // requires the member to exist.
        if (item->isSeparatorItem()) {
            continue;
        }
        titles.emplace_back(items[i]["title"].GetString(), item->title());
        if (items[i].HasMember("submenu")) {
            ASSERT_TRUE(item->submenu());
            collectTitles(items[i]["submenu"], *item->submenu(), titles);
        }
    }
}

// Compares the raw resource with the menu on display. The title UITX_MENU_FILE has the id 94 in
// the table and must be shown as "text 94", while a title that is not in the table must come out
// exactly as it stands in the resource.
TEST_F(AppDelegateTest, TheMenuShowsTheCatalogueTextOfEveryKeyAndKeepsOtherTitles) {
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->mainMenu(), macos::Application::shared().mainMenu());
    // This call names the language, so it comes before the titles are collected and before
    // localization() is dereferenced at the end.
    delegate->createMainWindowController("en", MainWindowStyle::Legacy);

    // The keys must match the resource character for character, UITX_BRINT_ALL_TO_FRONT included.
    // A key spelled differently here would be taken for an ordinary title and also be reported as
    // not seen.
    const std::map<std::string, int> table{
        {"UITX_PRODUCT_ABOUT", 18}, {"UITX_HIDE_PRODUCT", 30},   {"UITX_HIDE_OTHERS", 11},  {"UITX_SHOW_ALL", 77},
        {"UITX_QUIT_PRODUCT", 93},  {"UITX_MENU_FILE", 94},      {"UITX_MENU_CLOSE", 39},   {"UITX_MENU_SAVE", 92},
        {"UITX_MENU_SAVE_AS", 81},  {"UITX_EDIT_EDIT", 57},      {"UITX_EDIT_UNDO", 2},     {"UITX_EDIT_REDO", 21},
        {"UITX_EDIT_CUT", 68},      {"UITX_EDIT_COPY", 22},      {"UITX_EDIT_PASTE", 78},   {"UITX_EDIT_DELETE", 108},
        {"UITX_EDIT_SELECTALL", 73}, {"UITX_MENU_VIEW", 4},      {"UITX_SHOW_TOOLBAR", 105}, {"UITX_HIDE_TOOLBAR", 40},
        {"UITX_MENU_WINDOW", 28},   {"UITX_MINIMIZE", 37},       {"UITX_ZOOM", 33},         {"UITX_BRINT_ALL_TO_FRONT", 54},
        {"UITX_HELP", 114},         {"UITX_OPEN_LOG_FILE", 97},
    };
    rapidjson::Document resource;
    // Parse copies the strings into the document, so the temporary that holds the file's text may
    // go at the end of this statement.
    resource.Parse(testsupport::readFile(macos::menuResourcePath("XJMainMenu")).c_str());
    std::vector<std::pair<std::string, std::string>> titles;
    collectTitles(resource["menu"], *delegate->mainMenu(), titles);
    std::map<std::string, bool> seen;
    for (const auto& [key, shown] : titles) {
        SCOPED_TRACE(key);
        const auto found = table.find(key);
        // The key itself is the expected text when the table lacks it, so a translated plain title
        // fails just as an untranslated key does.
        EXPECT_EQ(shown, found == table.end() ? key : "text " + std::to_string(found->second));
        seen[key] = true;
    }
    // The resource holds every key, some in submenus two levels down.
    for (const auto& [key, id] : table) {
        // operator[] inserts false for a key that was not collected, so a key gone from the
        // resource fails here rather than passing unnoticed.
        EXPECT_TRUE(seen[key]) << key;
    }
    // Text that is no key passes through localize unchanged.
    EXPECT_EQ(XJAppDelegate::localize("Quillon", *delegate->localization()), "Quillon");
}

// The regional code "de-AT" is served by the German texts. Entry 53 exists in German and entry 32
// does not, so the two status modes show one translated text and one default text.
TEST_F(AppDelegateTest, TheMainWindowSpeaksTheLanguageItWasMadeFor) {
    auto window = delegate->createMainWindowController("de-AT", MainWindowStyle::Legacy);
    window->setStatusWithPermissionRequesterMode(false);
    // The window is looked up by name, not through the returned controller, so the lookup after
    // the destroy call can use the same name.
    const auto status = std::dynamic_pointer_cast<macos::TextField>(
        macos::findWindow("XJMainWindowController")->findView("statusText"));
    EXPECT_EQ(status->stringValue(), "Text 53 auf Deutsch");
    // A text the language lacks is the default one.
    window->setStatusWithPermissionRequesterMode(true);
    EXPECT_EQ(status->stringValue(), "text 32");
    EXPECT_EQ(delegate->mainWindowController(), window);
    // The test gives up its own shared pointer first. While it held one, the controller would
    // outlive the delegate's destroy call and the window could still be found.
    window.reset();
    delegate->destroyMainWindowController();
    EXPECT_EQ(macos::findWindow("XJMainWindowController"), nullptr);
}

TEST_F(AppDelegateTest, TheChatStyleMakesTheChatWindowWithTheCatalogue) {
    // The leading :: is needed. Inside quillon::ui a plain ui:: names quillon::ui and not the
    // global namespace that holds this class.
    const auto window = std::dynamic_pointer_cast<::ui::MainWindowController>(
        delegate->createMainWindowController("en", MainWindowStyle::Chat));
    ASSERT_TRUE(window);
    ASSERT_NE(window->window(), nullptr);
    EXPECT_TRUE(window->window()->isVisible());
    // A state change is used to make the window look up a text, which shows that the catalogue
    // reached the chat window too.
    window->reconnecting();
    EXPECT_EQ(std::dynamic_pointer_cast<macos::TextField>(window->window()->findView("statusLabel"))->stringValue(),
              "text 10");
    // The path consists of titles as shown, so finding "text 93" proves that the menu is
    // translated for the chat style as well. That is the id of UITX_QUIT_PRODUCT.
    EXPECT_EQ(delegate->mainMenu()->itemAtPath({"Quillon", "text 93"})->action(), "terminate:");
}

// Follows the activity from launch to termination: finishLaunching leaves exactly one in progress,
// and applicationWillTerminate ends it and clears the delegate's own record.
TEST_F(AppDelegateTest, KeepsTheMachineAwakeWhileRunningAndNeverLetsAppKitTerminate) {
    macos::Application::shared().finishLaunching();
    // Asserted rather than expected, since the next lines read element 0.
    ASSERT_EQ(macos::activitiesInProgress().size(), 1u);
    EXPECT_EQ(macos::activitiesInProgress()[0].options, 0x10000FFFFFFULL);
    EXPECT_EQ(macos::activitiesInProgress()[0].reason, "support tool");
    EXPECT_EQ(delegate->activity()->reason, "support tool");

    // Cancel leaves the process running when a quit is requested, and closing the last window does
    // not end it either.
    EXPECT_EQ(delegate->applicationShouldTerminate(), macos::TerminateReply::Cancel);
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    // Called directly, because the reply above means that a quit request would not lead here.
    delegate->applicationWillTerminate();
    EXPECT_TRUE(macos::activitiesInProgress().empty());
    EXPECT_FALSE(delegate->activity());
}

TEST_F(AppDelegateTest, ThePermissionWindowGetsTheCataloguesTextsAndTheRequester) {
    // The main window is made first because this call names the language;
    // createPermissionRequesterController is given none, yet its window's texts are checked below.
    delegate->createMainWindowController("en", MainWindowStyle::Legacy);
    class Requester final : public common::IPermissionRequester {
    public:
        explicit Requester(bool& gone) : _gone(gone) {}
        ~Requester() override { _gone = true; }
        const std::vector<Permission>& getPermissions() const override { return _permissions; }
        void startCheckingPermissions() override {}
        bool areAllPermissionsGranted() const override { return false; }
        void setUiNotifierCallbacksForPermissions(UiNotifier&&) override {}

    private:
        bool& _gone;
        std::vector<Permission> _permissions;
    };
    bool gone = false;
    // Ownership moves to the delegate with the unique_ptr, so from here on the test learns of the
    // requester's end only through the flag.
    delegate->createPermissionRequesterController(std::make_unique<Requester>(gone));
    const auto& permissionWindow = delegate->permissionWindowController();
    ASSERT_TRUE(permissionWindow);
    ASSERT_NE(permissionWindow->window(), nullptr);
    EXPECT_TRUE(permissionWindow->window()->isVisible());
    EXPECT_EQ(permissionWindow->window()->title(), "text 99");
    const auto heading = std::dynamic_pointer_cast<macos::TextField>(
        permissionWindow->window()->findView("textOfPermissionRequestTop"));
    EXPECT_EQ(heading->stringValue(), "text 56");

    // A new one replaces it, and the old requester goes with its window.
    bool secondGone = false;
    delegate->createPermissionRequesterController(std::make_unique<Requester>(secondGone));
    // The first requester must be gone as soon as the second call returns, while the second must
    // still be alive behind the new window.
    EXPECT_TRUE(gone);
    EXPECT_FALSE(secondGone);
}

// The bridge and the legacy window in a process of their own: Quit from the
// menu shows the end-session sheet and the process runs on; the sheet is
// answered through the control socket as the user would.
TEST(AttendedUiProcess, QuitAsksThroughTheSheetAndTheProcessRunsOn) {
    testsupport::TempDir root;
    // The probe applies these settings at its start, before it tries to open the control socket.
    const std::string standins = root.write("standins.json", R"({"controlSocket": true, "macosVersion": "10.13"})");
    const std::string appdata = root.file("appdata");
    // Writing a placeholder makes the appdata folder exist before the probe is given its path.
    root.write("appdata/.keep", "");
    testsupport::TempDir resources;
    testsupport::writeUiBundleResources(resources);
    // The order of the arguments is fixed by the probe: settings, appdata, resources, style. With
    // another count or an unknown style it prints its usage and exits with 64 without opening a
    // window.
    testsupport::Subprocess probe(
        {std::string(QUILLON_BIN_DIR) + "/ui_probe", standins, appdata, resources.path(), "legacy"});
    // The probe prints this line once its socket is open, so no request can come too early. A
    // timeout becomes an empty string and fails the next assertion.
    const std::string line = probe.readLineStartingWith("control ", 20s).value_or("");
    ASSERT_FALSE(line.empty());
    const std::string socket = line.substr(std::string("control ").size());
    const auto request = [&socket](const std::string& text) { return testsupport::controlRequest(socket, text); };

    // The window shows once the run loop has turned.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto answer = request(R"({"command": "windows"})");
            const rapidjson::Value* window = testsupport::windowModel(answer.json, "XJMainWindowController");
            return window != nullptr && (*window)["visible"].GetBool() && (*window)["title"] == "Quillon probe";
        },
        10s));
    // Asked again because the answer inside the wait went away with its lambda. The model pointers
    // point into the parsed answer, so the answer has to stay in scope while they are used.
    const auto windows = request(R"({"command": "windows"})");
    const rapidjson::Value* window = testsupport::windowModel(windows.json, "XJMainWindowController");
    EXPECT_STREQ((*testsupport::viewModel(*window, "statusText"))["value"].GetString(), "text 53");
    const auto app = request(R"({"command": "application"})");
    EXPECT_TRUE(app.json["foreground"].GetBool());
    EXPECT_EQ(app.json["activities"].Size(), 1u);

    // The item is chosen by its shown titles, hence "text 93" and not the key.
    const auto quit = request(R"({"command": "chooseMenuItem", "path": ["Quillon", "text 93"]})");
    ASSERT_TRUE(quit.ok()) << quit.text;
    const auto asked = request(R"({"command": "windows"})");
    // The sheet is listed twice: by name on the window it hangs from, and as a window of its own
    // whose views can be read and clicked.
    EXPECT_STREQ((*testsupport::windowModel(asked.json, "XJMainWindowController"))["sheet"].GetString(), "alert");
    const rapidjson::Value* alert = testsupport::windowModel(asked.json, "alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_STREQ((*testsupport::viewModel(*alert, "messageText"))["value"].GetString(), "text 93");

    // button1 confirms the end of the session, which reaches the probe's application as one close
    // request. The probe only counts it and closes nothing.
    EXPECT_TRUE(request(R"({"command": "click", "window": "alert", "view": "button1"})").ok());
    const auto counted = request(R"({"command": "closeRequests"})");
    EXPECT_EQ(counted.json["count"].GetInt(), 1);
    const auto after = request(R"({"command": "application"})");
    EXPECT_FALSE(after.json["terminated"].GetBool());
    // The quit did arrive as one terminate request, but it was turned down, so "terminated" stays
    // false beside a count of 1.
    EXPECT_EQ(after.json["terminateRequests"].GetInt(), 1);
    // A late end would be one all the same: the process still runs a while on.
    EXPECT_FALSE(probe.wait(1s).has_value());
}

// The chat window in a process of its own: what the user types and the
// file chosen in the open panel reach the application, the panel answered
// from a second connection while the click that opened it waits.
TEST(AttendedUiProcess, TheChatWindowSendsTextAndAFileChosenThroughTheControlSocket) {
    testsupport::TempDir root;
    const std::string standins = root.write("standins.json", R"({"controlSocket": true, "macosVersion": "10.13"})");
    const std::string appdata = root.file("appdata");
    root.write("appdata/.keep", "");
    // The file has to exist under a real path, because that path is compared in full with what the
    // application receives.
    const std::string file = root.write("Bericht.pdf", std::string(3000, 'x'));
    testsupport::TempDir resources;
    testsupport::writeUiBundleResources(resources);
    testsupport::Subprocess probe(
        {std::string(QUILLON_BIN_DIR) + "/ui_probe", standins, appdata, resources.path(), "chat"});
    const std::string line = probe.readLineStartingWith("control ", 20s).value_or("");
    ASSERT_FALSE(line.empty());
    const std::string socket = line.substr(std::string("control ").size());
    const auto request = [&socket](const std::string& text) { return testsupport::controlRequest(socket, text); };
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::windowVisible(socket, "MainWindowController"); }, 10s));

    // One request a line.
    const std::string input = R"("window": "MainWindowController", "view": "messageInputView")";
    // In the raw string \n stays two characters, the JSON escape, so the request remains on one
    // line while the typed text does contain a newline. The spaces and the newline around the word
    // are gone when it is sent: "  Grüße \n" arrives as "Grüße".
    EXPECT_TRUE(request(R"({"command": "typeText", "text": "  Grüße \n", )" + input + "}").ok());
    // The return key's command sends what was typed; without it the text would only stand in the
    // input view.
    EXPECT_TRUE(request(R"({"command": "doCommand", "selector": "insertNewline:", )" + input + "}").ok());

    EXPECT_TRUE(testsupport::chooseInOpenPanel(socket, "MainWindowController", "sendFile", file));

    const auto sent = request(R"({"command": "sent"})");
    ASSERT_TRUE(sent.ok()) << sent.text;
    // The size is asserted before element 0 is read, here and for the files.
    ASSERT_EQ(sent.json["texts"].Size(), 1u);
    EXPECT_STREQ(sent.json["texts"][0].GetString(), "Grüße");
    ASSERT_EQ(sent.json["files"].Size(), 1u);
    EXPECT_EQ(std::string(sent.json["files"][0].GetString()), file);
    const auto windows = request(R"({"command": "windows"})");
    const rapidjson::Value* table = testsupport::viewModel(
        *testsupport::windowModel(windows.json, "MainWindowController"), "messageTableView");
    // One row stands in the table although a text and a file went out.
    EXPECT_EQ((*table)["rows"].GetInt(), 1);
}

}  // namespace
}  // namespace quillon::ui
