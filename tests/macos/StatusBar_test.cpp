/*
 * Puts items into the shared status bar by direct calls and reads the bar back, in one test
 * through JSON control commands and in the other through the bar's own list. The command helper
 * parses each answer, so the checks see what a client of the control commands would see. Both
 * tests work on one process-wide application, which the fixture resets around each of them.
 */
#include "macos/ControlCommands.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/StatusBar.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <memory>
#include <string>

namespace macos {
namespace {

rapidjson::Document command(const std::string& text) {
    rapidjson::Document answer;
    answer.Parse(performControlCommand(text).c_str());
    return answer;
}

class StatusBarTest : public ::testing::Test {
protected:
    // Commands address items by index and the checks count them, so an item left by another test
    // would shift both.
    StatusBarTest() { Application::shared().reset(); }
    ~StatusBarTest() override { Application::shared().reset(); }
};

TEST_F(StatusBarTest, AnItemStaysWhileItsOwnerKeepsItAndItsMenuIsChosenThroughTheControlSocket) {
    int chosen = 0;
    auto menu = std::make_shared<Menu>("Status");
    auto join = std::make_shared<MenuItem>("Join", "onJoin:", "");
    join->setTarget([&chosen] { ++chosen; });
    menu->addItem(join);
    auto item = StatusBar::systemStatusBar().statusItemWithLength(StatusBar::kVariableStatusItemLength);
    item->setImage("MenuBar");
    item->setMenu(menu);

    auto listed = command(R"({"command": "statusItems"})");
    ASSERT_TRUE(listed["ok"].GetBool());
    ASSERT_EQ(listed["items"].Size(), 1u);
    EXPECT_STREQ(listed["items"][0]["image"].GetString(), "MenuBar");
    EXPECT_STREQ(listed["items"][0]["menu"]["items"][0]["title"].GetString(), "Join");

    auto taken = command(R"({"command": "chooseMenuItem", "statusItem": 0, "path": ["Join"]})");
    ASSERT_TRUE(taken["ok"].GetBool());
    EXPECT_TRUE(taken["taken"].GetBool());
    // The target has run by the time the command returns; no run loop is turned here.
    EXPECT_EQ(chosen, 1);
    // A hidden item is listed as such and not taken.
    join->setHidden(true);
    EXPECT_TRUE(command(R"({"command": "statusItems"})")["items"][0]["menu"]["items"][0]["hidden"].GetBool());
    EXPECT_FALSE(command(R"({"command": "chooseMenuItem", "statusItem": 0, "path": ["Join"]})")["taken"].GetBool());
    // An index beyond the bar, or of the wrong type, reaches no menu.
    EXPECT_FALSE(command(R"({"command": "chooseMenuItem", "statusItem": 1, "path": ["Join"]})")["ok"].GetBool());
    EXPECT_FALSE(command(R"({"command": "chooseMenuItem", "statusItem": "0", "path": ["Join"]})")["ok"].GetBool());

    // This was the only owner in the test: the bar does not keep an item alive by itself.
    item.reset();
    EXPECT_EQ(command(R"({"command": "statusItems"})")["items"].Size(), 0u);
}

TEST_F(StatusBarTest, RemovingAnItemTakesItOutOfTheBar) {
    // Both items stay held to the end, so the count of one comes from the removal and not from a
    // lost owner.
    auto first = StatusBar::systemStatusBar().statusItemWithLength(20);
    auto second = StatusBar::systemStatusBar().statusItemWithLength(StatusBar::kVariableStatusItemLength);
    StatusBar::systemStatusBar().removeStatusItem(first);
    ASSERT_EQ(StatusBar::systemStatusBar().items().size(), 1u);
    EXPECT_EQ(StatusBar::systemStatusBar().items().front(), second);
}

}  // namespace
}  // namespace macos
