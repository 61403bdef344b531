/*
 * Loads menu resources from JSON text and checks the delegate, menus and outlets that come out of
 * them. A load leaves its results in the one shared Application, so the fixture resets that object
 * before and after each test. During a load the registered RecordingDelegate offers its weak
 * pointers and one action by name; afterwards it counts what the application asks of it. The tests
 * then look items up by their path of titles, perform them directly or through a control command,
 * and read those counts.
 */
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

// The tests rely on this shape: the separator is at index 1 of the Quillon submenu, Edit is
// disabled, and Find names an action that the delegate does not offer. Copy is found under Edit
// alone, so a lookup under Quillon has to miss.
const char* const kMainMenu = R"({"delegate": "RecordingDelegate",
    "menu": {"title": "Main Menu", "outlet": "mainMenu", "items": [
        {"title": "Quillon", "submenu": {"title": "Quillon", "outlet": "appMenu", "items": [
            {"title": "About", "action": "orderFrontStandardAboutPanel:"},
            {"separator": true},
            {"title": "Hide", "action": "hide:", "key": "h"},
            {"title": "Find", "action": "performFindPanelAction:"},
            {"title": "Quit", "action": "terminate:", "key": "q"}]}},
        {"title": "Edit", "enabled": false, "submenu": {"title": "Edit", "items": [
            {"title": "Copy", "action": "copy:", "key": "c"}]}}]}})";

class RecordingDelegate final : public IApplicationDelegate {
public:
    void applicationWillTerminate() override { ++willTerminate; }
    // Gives whatever reply the test has set. It starts as Cancel, so a quit is refused until a
    // test changes it to Now.
    TerminateReply applicationShouldTerminate() override {
        ++asked;
        return reply;
    }
    // These four names are all the outlets this delegate has, which is why a resource that asks
    // for "other" or "nothing" fails to load. The reverse is allowed: kMainMenu never mentions
    // statusMenu or joinItem and still loads.
    void connectResource(ResourceConnections& connections) override {
        connections.outlet("mainMenu", mainMenu);
        connections.outlet("appMenu", appMenu);
        connections.outlet("statusMenu", statusMenu);
        connections.outlet("joinItem", joinItem);
        // The handler captures this, so it must not run once the delegate is gone.
        connections.menuAction("onJoin:", [this] { ++joins; });
    }
    // Records whether both outlets were filled at the moment of the call, so waking the delegate
    // before connecting it would leave awoken false. It also stays false for kMainMenu, which has
    // neither outlet.
    void awakeFromNib() override { awoken = statusMenu.lock() != nullptr && joinItem.lock() != nullptr; }

    // Weak, so the delegate keeps no menu alive: when lock() succeeds in a test, something else
    // owns the object.
    std::weak_ptr<Menu> mainMenu;
    std::weak_ptr<Menu> appMenu;
    std::weak_ptr<Menu> statusMenu;
    std::weak_ptr<MenuItem> joinItem;
    bool awoken = false;
    int joins = 0;
    TerminateReply reply = TerminateReply::Cancel;
    int asked = 0;
    int willTerminate = 0;
};

class MenuResourceTest : public ::testing::Test {
protected:
    MenuResourceTest() {
        Application::shared().reset();
        // The string has to match the "delegate" member of the resources. A name without a
        // registered factory makes the load fail, as the "Nobody" case below shows.
        registerApplicationDelegateClass("RecordingDelegate", [] { return std::make_shared<RecordingDelegate>(); });
    }
    ~MenuResourceTest() override { Application::shared().reset(); }

    // Null when no delegate is installed or it is of another class. The pointer is borrowed from
    // the application and must not be kept across a reset.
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
    // The outlet stands inside the submenu's object, so it yields the submenu and not the item
    // that opens it.
    EXPECT_EQ(delegate()->appMenu.lock(), menu->itemArray()[0]->submenu());
    EXPECT_EQ(menu->itemAtPath({"Quillon", "Quit"})->keyEquivalent(), "q");
    EXPECT_TRUE(menu->itemAtPath({"Quillon"})->submenu()->itemArray()[1]->isSeparatorItem());
    EXPECT_FALSE(menu->itemAtPath({"Edit"})->isEnabled());
    // A path is followed level by level; the whole tree is not searched for the last title.
    EXPECT_EQ(menu->itemAtPath({"Quillon", "Copy"}), nullptr);
}

TEST_F(MenuResourceTest, QuitAsksTheDelegateAndOnlyItsNowEndsTheApplication) {
    ASSERT_TRUE(loadMenuResourceText("MainMenu", kMainMenu));
    const auto quit = Application::shared().mainMenu()->itemAtPath({"Quillon", "Quit"});
    // The result tells that the action was taken, not that the application ended: a quit the
    // delegate refuses still gives true.
    EXPECT_TRUE(quit->perform());
    EXPECT_EQ(delegate()->asked, 1);
    EXPECT_FALSE(Application::shared().isTerminated());

    delegate()->reply = TerminateReply::Now;
    // Chosen as the control socket chooses it.
    rapidjson::Document answer;
    answer.Parse(performControlCommand(R"({"command": "chooseMenuItem", "path": ["Quillon", "Quit"]})").c_str());
    EXPECT_TRUE(answer["ok"].GetBool());
    EXPECT_TRUE(answer["taken"].GetBool());
    // Two, since the refused quit was counted as well. willTerminate is one, since the refusal
    // never got as far as applicationWillTerminate.
    EXPECT_EQ(delegate()->asked, 2);
    EXPECT_TRUE(Application::shared().isTerminated());
    EXPECT_EQ(delegate()->willTerminate, 1);

    // The standard About panel is counted; an action nothing answers, and
    // an item of a disabled menu's sort, are not taken.
    EXPECT_TRUE(Application::shared().mainMenu()->itemAtPath({"Quillon", "About"})->perform());
    EXPECT_EQ(Application::shared().aboutPanels(), 1);
    EXPECT_FALSE(Application::shared().mainMenu()->itemAtPath({"Quillon", "Find"})->perform());
    EXPECT_FALSE(Application::shared().mainMenu()->itemAtPath({"Edit"})->perform());
}

TEST_F(MenuResourceTest, FurtherMenusReachTheDelegateThroughOutletsWithTheActionsItAnswers) {
    // Both menus have an item titled Join with the same action, so performing each of them has to
    // reach the same handler.
    const char* const text = R"({"delegate": "RecordingDelegate",
        "menu": {"title": "Main Menu", "items": [{"title": "Join", "action": "onJoin:"}]},
        "menus": [{"title": "Status", "outlet": "statusMenu", "items": [
            {"title": "Join", "action": "onJoin:", "outlet": "joinItem"},
            {"title": "Secret", "action": "onJoin:", "hidden": true},
            {"title": "Quit", "action": "terminate:"}]}]})";
    std::string problem;
    ASSERT_TRUE(loadMenuResourceText("MainMenu", text, &problem)) << problem;
    // The outlets were filled before the delegate woke.
    EXPECT_TRUE(delegate()->awoken);
    const auto status = delegate()->statusMenu.lock();
    ASSERT_TRUE(status);
    EXPECT_EQ(delegate()->joinItem.lock(), status->itemAtPath({"Join"}));
    EXPECT_TRUE(status->itemAtPath({"Join"})->perform());
    EXPECT_TRUE(Application::shared().mainMenu()->itemAtPath({"Join"})->perform());
    // A hidden item cannot be chosen; an action the delegate lacks goes to
    // the application.
    EXPECT_FALSE(status->itemAtPath({"Secret"})->perform());
    // One from each menu; the attempt on the hidden item added nothing.
    EXPECT_EQ(delegate()->joins, 2);
    EXPECT_TRUE(status->itemAtPath({"Quit"})->perform());
    EXPECT_EQ(delegate()->asked, 1);
}

// Loading is all or nothing. Some cases name a valid delegate or hold a good main menu ahead of
// the broken part, and even then neither may be installed.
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
        {"an item outlet the delegate lacks",
         R"({"delegate": "RecordingDelegate", "menu": {"items": [{"title": "A", "outlet": "nothing"}]}})"},
        {"a further menu that is broken", R"({"menu": {"title": "M"}, "menus": [{"items": 1}]})"},
        {"further menus that are no list", R"({"menu": {"title": "M"}, "menus": {}})"},
    };
    // The cases share one application without a reset in between, so anything a failed load left
    // behind would show up in the cases after it too.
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
