#include "macos/ControlCommands.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/MenuResource.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <memory>
#include <string>

namespace macos {
namespace {

const char* const kMainMenu = R"({"delegate": "RecordingDelegate",
    "menu": {"title": "Main Menu", "outlet": "mainMenu", "items": [
        {"title": "Quillon", "submenu": {"title": "Quillon", "outlet": "appMenu", "items": [
            {"title": "About", "action": "orderFrontStandardAboutPanel:"},
            {"separator": true},
            {"title": "Hide", "action": "hide:", "key": "h"},
            {"title": "Quit", "action": "terminate:", "key": "q"}]}},
        {"title": "Edit", "enabled": false, "submenu": {"title": "Edit", "items": [
            {"title": "Copy", "action": "copy:", "key": "c"}]}}]}})";

class RecordingDelegate final : public IApplicationDelegate {
public:
    void applicationWillTerminate() override { ++willTerminate; }
    TerminateReply applicationShouldTerminate() override {
        ++asked;
        return reply;
    }
    void connectResource(ResourceConnections& connections) override {
        connections.outlet("mainMenu", mainMenu);
        connections.outlet("appMenu", appMenu);
    }

    std::weak_ptr<Menu> mainMenu;
    std::weak_ptr<Menu> appMenu;
    TerminateReply reply = TerminateReply::Cancel;
    int asked = 0;
    int willTerminate = 0;
};

class MenuResourceTest : public ::testing::Test {
protected:
    MenuResourceTest() {
        Application::shared().reset();
        registerApplicationDelegateClass("RecordingDelegate", [] { return std::make_shared<RecordingDelegate>(); });
    }
    ~MenuResourceTest() override { Application::shared().reset(); }

    static RecordingDelegate* delegate() {
        return dynamic_cast<RecordingDelegate*>(Application::shared().delegate().get());
    }
};

TEST_F(MenuResourceTest, MakesTheDelegateAndTheMainMenuAndConnectsTheMenuOutlets) {
    std::string problem;
    ASSERT_TRUE(loadMenuResourceText("MainMenu", kMainMenu, &problem)) << problem;
    ASSERT_NE(delegate(), nullptr);
    const auto& menu = Application::shared().mainMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(delegate()->mainMenu.lock(), menu);
    EXPECT_EQ(delegate()->appMenu.lock(), menu->itemArray()[0]->submenu());
    EXPECT_EQ(menu->itemAtPath({"Quillon", "Quit"})->keyEquivalent(), "q");
    EXPECT_TRUE(menu->itemAtPath({"Quillon"})->submenu()->itemArray()[1]->isSeparatorItem());
    EXPECT_FALSE(menu->itemAtPath({"Edit"})->isEnabled());
    EXPECT_EQ(menu->itemAtPath({"Quillon", "Copy"}), nullptr);
}

TEST_F(MenuResourceTest, QuitAsksTheDelegateAndOnlyItsNowEndsTheApplication) {
    ASSERT_TRUE(loadMenuResourceText("MainMenu", kMainMenu));
    const auto quit = Application::shared().mainMenu()->itemAtPath({"Quillon", "Quit"});
    EXPECT_TRUE(quit->perform());
    EXPECT_EQ(delegate()->asked, 1);
    EXPECT_FALSE(Application::shared().isTerminated());

    delegate()->reply = TerminateReply::Now;
    // Chosen as the control socket chooses it.
    rapidjson::Document answer;
    answer.Parse(performControlCommand(R"({"command": "chooseMenuItem", "path": ["Quillon", "Quit"]})").c_str());
    EXPECT_TRUE(answer["ok"].GetBool());
    EXPECT_TRUE(answer["taken"].GetBool());
    EXPECT_EQ(delegate()->asked, 2);
    EXPECT_TRUE(Application::shared().isTerminated());
    EXPECT_EQ(delegate()->willTerminate, 1);

    // An action nothing answers, and an item of a disabled menu's sort.
    EXPECT_FALSE(Application::shared().mainMenu()->itemAtPath({"Quillon", "About"})->perform());
    EXPECT_FALSE(Application::shared().mainMenu()->itemAtPath({"Edit"})->perform());
}

TEST_F(MenuResourceTest, ABrokenResourceInstallsNothing) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"not JSON", "{"},
        {"an unknown member", R"({"menu": {"title": "M", "items": []}, "extra": 1})"},
        {"an unknown class", R"({"delegate": "Nobody", "menu": {"title": "M"}})"},
        {"an outlet the delegate lacks", R"({"delegate": "RecordingDelegate", "menu": {"outlet": "other"}})"},
        {"an outlet without a delegate", R"({"menu": {"outlet": "mainMenu"}})"},
        {"an item of the wrong type", R"({"menu": {"items": [{"title": 3}]}})"},
        {"an unknown item member", R"({"menu": {"items": [{"title": "A", "target": "x"}]}})"},
        {"a submenu that is no object", R"({"menu": {"items": [{"title": "A", "submenu": []}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_FALSE(loadMenuResourceText("Broken", c.text, &problem));
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(Application::shared().delegate());
        EXPECT_FALSE(Application::shared().mainMenu());
    }
    EXPECT_FALSE(loadMenuResource("NoSuchMenu"));
}

}  // namespace
}  // namespace macos
