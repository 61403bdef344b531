/*
 * Checks that windows and views are built from JSON resources and wired to their owners by name.
 * An owner registers its outlets and actions in a ResourceConnections, the loader builds the view
 * tree and fills them in, and a resource with a mistake in it must leave the owner untouched and
 * report a problem. Controllers do the same from files in the main bundle's resource path, loading
 * on first demand and then calling their did-load hook. The window tests also cover closing, the
 * key window and the list of living windows, which, like the resource path and the notification
 * center, is state shared between tests.
 */
#include "macos/BundleResources.h"
#include "macos/NotificationCenter.h"
#include "macos/appkit/ViewController.h"
#include "macos/appkit/WindowController.h"
#include "macos/appkit/WindowResource.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace macos {
namespace {

// The heading stands beside the row, while the image and the button stand inside it. The test that
// removes the row relies on this: three outlets must empty and the heading's must stay.
const char* const kRows = R"({"title": "Rows", "level": 3, "content": {"kind": "view", "subviews": [
    {"kind": "text", "outlet": "heading", "value": "Hello"},
    {"kind": "stack", "outlet": "row", "subviews": [
        {"kind": "image", "outlet": "status", "image": "Cross"},
        {"kind": "button", "outlet": "open", "title": "Open", "action": "open:"}]}]}})";

// A resource's owner with the outlets and the action of kRows.
struct RowsOwner {
    // Registers each outlet under the name and with the view class the resource has to match. The
    // action captures this, so the owner must outlive any view that can still send it.
    void connect(ResourceConnections& connections) {
        connections.outlet("heading", heading);
        connections.outlet("row", row);
        connections.outlet("status", status);
        connections.outlet("open", open);
        connections.action("open:", [this](Control&) { ++opened; });
    }
    // True as soon as one outlet holds a living view, which lets the broken-resource test catch a
    // load that connected some outlets before it failed.
    bool anyConnected() const { return !heading.expired() || !row.expired() || !status.expired() || !open.expired(); }

    // The outlets are weak, so the view tree alone keeps the views alive and an outlet empties by
    // itself when its view goes.
    std::weak_ptr<TextField> heading;
    std::weak_ptr<StackView> row;
    std::weak_ptr<ImageView> status;
    std::weak_ptr<Button> open;
    int opened = 0;
};

TEST(WindowResource, ConnectsOutletsAndActionsByNameAndOutletsEmptyWithTheirViews) {
    RowsOwner owner;
    ResourceConnections connections;
    owner.connect(connections);
    // The result carries either a window or a problem text, so the assertion prints the problem
    // when there is no window.
    LoadedWindow loaded = loadWindowResourceText("Rows", kRows, connections);
    ASSERT_TRUE(loaded.window) << loaded.problem;
    EXPECT_EQ(loaded.window->title(), "Rows");
    EXPECT_EQ(loaded.window->level(), 3);
    EXPECT_EQ(owner.heading.lock()->stringValue(), "Hello");
    EXPECT_EQ(owner.status.lock()->image(), "Cross");
    EXPECT_EQ(owner.open.lock()->window(), loaded.window.get());
    EXPECT_EQ(loaded.window->findView("open"), owner.open.lock());

    // Only an enabled control in sight takes the user's click.
    auto open = owner.open.lock();
    EXPECT_TRUE(open->performClick());
    open->setEnabled(false);
    EXPECT_FALSE(open->performClick());
    open->setEnabled(true);
    owner.row.lock()->setHidden(true);
    EXPECT_FALSE(open->performClick());
    // sendAction runs the action even though the button's row is hidden; it skips the checks that
    // performClick makes. Together with the one successful click this makes two, while the clicks
    // on the disabled and the hidden button add nothing.
    EXPECT_TRUE(open->sendAction());
    EXPECT_EQ(owner.opened, 2);
    // The local strong pointer has to go first, or it would keep the button alive and the open
    // outlet could not expire below.
    open.reset();

    // The superview held the row, so removing it frees the row together with the image and the
    // button inside it.
    owner.row.lock()->removeFromSuperview();
    EXPECT_TRUE(owner.row.expired());
    EXPECT_TRUE(owner.status.expired());
    EXPECT_TRUE(owner.open.expired());
    EXPECT_FALSE(owner.heading.expired());
    EXPECT_EQ(loaded.window->findView("row"), nullptr);
}

TEST(WindowResource, ABrokenResourceConnectsNothing) {
    const char* const broken[] = {
        "not json",
        R"({"title": "x", "size": 3})",                                            // unknown window member
        R"({"level": "3"})",                                                       // wrong type
        R"({"content": {"kind": "calendar"}})",                                    // unknown kind
        R"({"content": {"outlet": "heading"}})",                                   // no kind
        R"({"content": {"kind": "text", "outlet": "heading", "titel": "x"}})",     // unknown member
        R"({"content": {"kind": "text", "outlet": "heading", "hidden": "yes"}})",  // wrong type
        R"({"content": {"kind": "stack", "outlet": "row", "title": "x"}})",        // not a stack's
        R"({"content": {"kind": "text", "outlet": "footer"}})",                    // the owner has no such outlet
        R"({"content": {"kind": "button", "outlet": "open", "action": "close:"}})",   // nor such action
        R"({"content": {"kind": "stack", "outlet": "row", "action": "open:"}})",      // a stack sends none
        R"({"content": {"kind": "button", "outlet": "heading"}})",                    // of another class
        R"({"content": {"kind": "view", "subviews": [{"kind": "text", "outlet": "heading"},
                                                     {"kind": "text", "outlet": "heading"}]}})",
        R"({"content": {"kind": "view", "subviews": {"kind": "text"}}})",
    };
    // Each text gets a fresh owner and fresh connections, so nothing left from one case can hide
    // or cause a failure in the next. Several cases name a valid outlet next to the mistake, and
    // that outlet must stay empty too.
    for (const char* text : broken) {
        RowsOwner owner;
        ResourceConnections connections;
        owner.connect(connections);
        LoadedWindow loaded = loadWindowResourceText("Rows", text, connections);
        EXPECT_FALSE(loaded.window) << text;
        EXPECT_FALSE(loaded.problem.empty()) << text;
        EXPECT_FALSE(owner.anyConnected()) << text;
    }
}

// A controller for the resource named Rows that counts how often its window is loaded and passes
// the connecting on to a RowsOwner.
class RowsController final : public WindowController {
public:
    RowsController() : WindowController("Rows") {}
    int loads = 0;
    RowsOwner owner;

protected:
    void connectResource(ResourceConnections& connections) override { owner.connect(connections); }
    void windowDidLoad() override { ++loads; }
};

TEST(WindowController, LoadsItsResourceOnceAndAMissingOneLoadsNothing) {
    testsupport::TempDir resources;
    setMainBundleResourcePath(resources.path());

    // The resource file does not exist yet. Showing the window must then end without a window and
    // without windowDidLoad, and leave the reason in loadProblem.
    RowsController missing;
    missing.showWindow();
    EXPECT_EQ(missing.window(), nullptr);
    EXPECT_EQ(missing.loads, 0);
    EXPECT_NE(missing.loadProblem().find("no resource \"Rows\""), std::string::npos);

    // A new controller is used once the file is there, so the test does not depend on whether a
    // failed load is tried again.
    resources.write("Rows.window.json", kRows);
    RowsController controller;
    // Constructing the controller loads nothing; showWindow is what brings the window in, and the
    // later calls to window() return the same one.
    EXPECT_FALSE(controller.isWindowLoaded());
    controller.showWindow();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.loads, 1);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_TRUE(controller.window()->isKeyWindow());
    EXPECT_EQ(findWindow("Rows"), controller.window());

    int closings = 0;
    // The observer is bound to this window, so a closing of another window would not be counted.
    // The handler refers to a local counter and is therefore removed before the test ends.
    const auto id = defaultNotificationCenter().addObserver(kWindowWillCloseNotification, controller.window(),
                                                            [&](const Notification&) { ++closings; });
    // performClose asks the should-close function and gives up when it says no. close() does not
    // ask, so the first call closes the window in spite of the refusal, and the second finds it
    // closed and posts no further notification.
    controller.window()->setShouldClose([] { return false; });
    EXPECT_FALSE(controller.window()->performClose());
    EXPECT_TRUE(controller.window()->isVisible());
    controller.close();
    controller.close();
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(closings, 1);
    defaultNotificationCenter().removeObserver(id);
    // The path was set through a free function and outlasts this test, so it is changed before the
    // temporary directory goes.
    setMainBundleResourcePath("");
}

TEST(Window, OneKeyWindowAtATimeAndTheListHoldsTheLivingOnes) {
    auto first = std::make_unique<Window>("First");
    Window second("Second");
    first->makeKeyAndOrderFront();
    // Making the second window key takes the key state from the first but leaves it visible.
    second.makeKeyAndOrderFront();
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_TRUE(second.isKeyWindow());
    EXPECT_TRUE(first->isVisible());
    // Destroying a window takes it off the list and out of reach of findWindow. The count of one
    // below also needs the windows of earlier tests to be gone.
    first.reset();
    ASSERT_EQ(windowList().size(), 1u);
    EXPECT_EQ(windowList().front(), &second);
    EXPECT_EQ(findWindow("First"), nullptr);
}

TEST(ViewResource, AViewControllersResourceIsOneViewAndItsPasswordFieldDumpsAsBullets) {
    testsupport::TempDir resources;
    resources.write("Credentials.view.json", R"({"kind": "view", "subviews": [
        {"kind": "text", "outlet": "name"}, {"kind": "secureText", "outlet": "password"}]})");
    // A title belongs to a window or a button, not to a plain view, so this resource must be
    // refused.
    resources.write("Broken.view.json", R"({"kind": "view", "title": "no"})");
    setMainBundleResourcePath(resources.path());

    // Plays the same part as RowsController, but for a resource whose root is a single view with
    // no window around it.
    struct Credentials final : ViewController {
        Credentials() : ViewController("Credentials") {}
        void connectResource(ResourceConnections& connections) override {
            connections.outlet("name", name);
            connections.outlet("password", password);
        }
        void viewDidLoad() override { ++loaded; }
        std::weak_ptr<TextField> name;
        std::weak_ptr<SecureTextField> password;
        int loaded = 0;
    } credentials;
    ASSERT_TRUE(credentials.view()) << credentials.loadProblem();
    // The three calls to view() return one and the same view, and viewDidLoad has run once after
    // them.
    EXPECT_EQ(credentials.view(), credentials.view());
    EXPECT_EQ(credentials.loaded, 1);
    credentials.password.lock()->setStringValue("pässwörd");
    EXPECT_EQ(credentials.password.lock()->stringValue(), "pässwörd");
    rapidjson::Document dump;
    credentials.password.lock()->describe(dump, dump.GetAllocator());
    // The dump shows one bullet for each character, not for each byte: the text has eight
    // characters but takes ten bytes in UTF-8, because ä and ö take two each. Its length is still
    // visible in the dump, its content is not.
    EXPECT_STREQ(dump["value"].GetString(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

    struct Broken final : ViewController {
        Broken() : ViewController("Broken") {}
    } broken;
    EXPECT_FALSE(broken.view());
    EXPECT_FALSE(broken.loadProblem().empty());
    setMainBundleResourcePath("");
}

}  // namespace
}  // namespace macos
