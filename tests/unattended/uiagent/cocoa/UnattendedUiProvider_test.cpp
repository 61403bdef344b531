// The UI agent's status-bar menu and dialogs on the headless window layer,
// with the product's resources and the test catalogue (text N for id N):
// the status item and its menu, the join item while the daemon is out of
// reach, the join dialog's check of the PIN code, the alert for a request
// the daemon did not take,
// the proxy dialog one at a time, the confirmation alerts and About.
#include "unattended/uiagent/cocoa/AppDelegate.h"
#include "unattended/uiagent/cocoa/CocoaUnattendedUiProvider.h"

#include "common/localization/IMessageMap.h"
#include "common/permissions/PermissionRequester.h"
#include "common/util/Utf.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/StatusBar.h"
#include "macos/appkit/View.h"
#include "macos/appkit/Window.h"

#include "support/macos/FakePrivacyPermissions.h"
#include "support/macos/ScriptedModalResponder.h"
#include "support/ui/UiFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Puts the provider on a headless window layer and acts as the user: it chooses menu items, fills
// fields, clicks buttons and grants permissions. Menu actions and the join dialog report to the
// recording view delegate, while the proxy and confirmation dialogs answer through callbacks
// passed with the request. Windows open and close only as the fixture's loop is advanced, so a
// test advances it before looking for one; alerts are answered at once by a scripted responder.
// create() has to come first, as it builds the provider and with it the status item.
class RecordingViewDelegate final : public IViewDelegate {
public:
    void onViewStoreAutologonCredentials(const std::wstring&, const std::wstring&) override {
        calls.push_back("store");
    }
    void onViewRevokeAutologonCredentials() override { calls.push_back("revoke"); }
    // Keeps the code in the entry, so "join 123456789" proves both that the call was made and that
    // the typed digits arrived unchanged.
    void onViewJoinSession(const std::string& pinCode) override { calls.push_back("join " + pinCode); }
    void onViewUninstall() override { calls.push_back("uninstall"); }
    void onViewAbout() override { calls.push_back("about"); }
    void onQuitRequest() override { calls.push_back("quit"); }

    std::vector<std::string> calls;
};

class UnattendedUiProviderTest : public ::testing::Test {
protected:
    // The texts are loaded and the language chosen before create() hands the catalogue to the
    // provider, whose menu takes its titles from it.
    UnattendedUiProviderTest() {
        messages->loadMessageArray(0);
        messages->setLanguageByCode(L"en");
    }

    // Offline, connected to the daemon unless told otherwise.
    void create(bool offline, bool connected = true) {
        // The join item is the one entry whose status is set here: it is visible offline and
        // hidden online.
        CocoaUnattendedUiProvider::PopupMenuItemStatus status;
        status.joinSession = offline;
        provider = CocoaUnattendedUiProvider::create(*messages, ui.scheduler().getTaskQueue("View"), status);
        // The call for the status menu is given no pointer of its own, so it comes after the
        // delegate has been set.
        provider->setDelegate(&delegate);
        provider->setDelegateForSystray();
        // An online provider gets no connection notice; its join item is hidden anyway.
        if (offline && connected) {
            provider->daemonConnectionChanged(true);
        }
    }

    // Gives a menu only when exactly one status item exists, so a missing item and a second one
    // both come out as null.
    std::shared_ptr<macos::Menu> statusMenu() const {
        const auto items = macos::StatusBar::systemStatusBar().items();
        return items.size() == 1 ? items.front()->menu() : nullptr;
    }
    // Looked up by title at each use. A hidden item is found as well, which lets the tests ask
    // whether it is hidden.
    std::shared_ptr<macos::MenuItem> joinItem() const { return statusMenu()->itemAtPath({"text 111"}); }

    // The join dialog, opened from the menu, filled and answered.
    void join(const std::string& code, const std::string& button) {
        // Choosing the item must succeed, so the helper needs a provider that is offline,
        // connected and without a session. A failed ASSERT leaves only this helper; the calling
        // test carries on.
        ASSERT_TRUE(joinItem()->perform());
        // The dialog is opened by work on the loop, not inside perform(); without the advance
        // there would be no visible window to find.
        ui.loop().advance(10ms);
        macos::Window* window = macos::findWindow("JoinSessionWindowController");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        std::dynamic_pointer_cast<macos::TextField>(window->findView("inputPinCode"))->setStringValue(code);
        // The click itself succeeds for a bad code too. Whether the code was accepted shows later,
        // in the delegate's calls.
        ASSERT_TRUE(std::dynamic_pointer_cast<macos::Button>(window->findView(button))->performClick());
        ui.loop().advance(10ms);
    }

    // A dialog that has been answered may still be found by name, so a hidden window counts as
    // none.
    macos::Window* proxyWindow() const {
        macos::Window* window = macos::findWindow("CredentialsWindowController");
        return window != nullptr && window->isVisible() ? window : nullptr;
    }

    // Declared first and so destroyed last: the provider, which uses its task queue, is gone by
    // then.
    testsupport::UiFixture ui;
    std::unique_ptr<common::IMessageMap> messages = common::IMessageMap::create();
    RecordingViewDelegate delegate;
    // Being the last member, it is destroyed before the delegate and the catalogue it was given.
    std::unique_ptr<IUnattendedUiProvider> provider;
};

TEST_F(UnattendedUiProviderTest, TheStatusItemShowsTheLocalisedMenuAndHidesTheJoinItemOnline) {
    create(false);
    const auto items = macos::StatusBar::systemStatusBar().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front()->image(), "MenuBar");
    EXPECT_TRUE(items.front()->highlightMode());
    std::vector<std::string> titles;
    for (const auto& item : statusMenu()->itemArray()) {
        // Separators have no title to compare. A hidden item stays in the list with a mark, so its
        // place in the menu is checked too.
        if (!item->isSeparatorItem()) {
            titles.push_back(item->title() + (item->isHidden() ? " hidden" : ""));
        }
    }
    EXPECT_THAT(titles, ElementsAre("text 24", "text 6", "text 111 hidden", "text 27", "text 51", "text 67"));
    // A hidden item cannot be chosen, and a session's state does not show it.
    EXPECT_FALSE(joinItem()->perform());
    provider->sessionStateChanged(false);
    EXPECT_TRUE(joinItem()->isHidden());
    // The application menu keeps titles that are no key.
    EXPECT_NE(macos::Application::shared().mainMenu()->itemAtPath(
                  {"Kelvoro Remote Unattended", "Quit Kelvoro Remote Unattended"}),
              nullptr);
    // Menu actions reach the view's delegate.
    EXPECT_TRUE(statusMenu()->itemAtPath({"text 51"})->perform());
    // The entries below tie each title to its action: "text 51" gives "about" and "text 67" gives
    // "uninstall", in the order chosen.
    EXPECT_TRUE(statusMenu()->itemAtPath({"text 67"})->perform());
    EXPECT_THAT(delegate.calls, ElementsAre("about", "uninstall"));
}

TEST_F(UnattendedUiProviderTest, OfflineTheJoinItemIsEnabledExactlyWhileConnectedToTheDaemonAndNoSessionRuns) {
    create(true, false);
    ASSERT_FALSE(joinItem()->isHidden());
    // Not connected yet: a code typed now could reach nobody.
    EXPECT_FALSE(joinItem()->isEnabled());
    EXPECT_FALSE(joinItem()->perform());
    // A step changes one of the two states and expects the item to follow both. Traced from the
    // start: a session begins, off; the connection comes, still off; the session ends, on, because
    // the connection was remembered; the connection goes, off, and returns, on; a new session
    // turns it off and its end turns it on.
    struct Step {
        const char* change;
        bool value;
        bool enabled;
    };
    // Either state may change first; each keeps the other's.
    for (const Step& step : {Step{"session", true, false}, Step{"connection", true, false},
                             Step{"session", false, true}, Step{"connection", false, false},
                             Step{"connection", true, true}, Step{"session", true, false},
                             Step{"session", false, true}}) {
        SCOPED_TRACE(std::string(step.change) + (step.value ? " true" : " false"));
        if (std::string(step.change) == "session") {
            provider->sessionStateChanged(step.value);
        } else {
            provider->daemonConnectionChanged(step.value);
        }
        EXPECT_EQ(joinItem()->isEnabled(), step.enabled);
    }
    // The last step left the item enabled, so the choice refused at the beginning now succeeds.
    EXPECT_TRUE(joinItem()->perform());
}

TEST_F(UnattendedUiProviderTest, OnlyAConfirmedCodeOfNineDigitsJoins) {
    create(true);
    struct Case {
        std::string code;
        std::string button;
        bool joins;
    };
    // Eight and ten digits stand on either side of the right length, and a letter and a space each
    // spoil nine characters. The cancelled case holds a good code, so only the button can stop it.
    // The last code is nine bytes long, two escaped ones and seven digits, so a check of the
    // length alone would let it through; its literal is split because a hex escape would take the
    // digits after it as its own.
    for (const Case& c : {Case{"123456789", "buttonOk", true}, Case{"12345678", "buttonOk", false},
                          Case{"1234567890", "buttonOk", false}, Case{"1234a6789", "buttonOk", false},
                          Case{"1234 6789", "buttonOk", false}, Case{"", "buttonOk", false},
                          Case{"987654321", "buttonCancel", false}, Case{"\xd9\xa1" "2345678", "buttonOk", false}}) {
        SCOPED_TRACE(c.code + " " + c.button);
        // Each round starts with an empty list, so a join from an earlier code cannot stand in for
        // this one.
        delegate.calls.clear();
        join(c.code, c.button);
        EXPECT_EQ(delegate.calls, c.joins ? std::vector<std::string>{"join " + c.code} : std::vector<std::string>{});
        // The dialog closes for a refused code as well; it does not stay open for another try, and
        // the next round can open it from the menu again.
        EXPECT_FALSE(macos::findWindow("JoinSessionWindowController")->isVisible());
    }
    // The dialog shows the catalogue's texts.
    ASSERT_TRUE(joinItem()->perform());
    ui.loop().advance(10ms);
    macos::Window* window = macos::findWindow("JoinSessionWindowController");
    EXPECT_EQ(std::dynamic_pointer_cast<macos::TextField>(window->findView("labelMessage"))->stringValue(), "text 42");
    EXPECT_EQ(std::dynamic_pointer_cast<macos::TextField>(window->findView("labelPinCode"))->stringValue(), "text 60");
    EXPECT_EQ(std::dynamic_pointer_cast<macos::Button>(window->findView("buttonOk"))->title(), "text 120");
}

TEST_F(UnattendedUiProviderTest, OneProxyDialogAtATimeAnsweredWithTheTypedTextsOrCancelled) {
    create(false);
    std::vector<std::string> answers;
    // Writes the flag as 0 or 1, then both texts, separated by single spaces. Cancelled with empty
    // fields therefore reads "1  ", with two spaces at the end.
    const auto record = [&answers](bool cancelled, const std::wstring& user, const std::wstring& password) {
        answers.push_back(std::to_string(cancelled) + " " + common::util::toString(user) + " " +
                          common::util::toString(password));
    };
    provider->getProxyCredentialsDialog("proxy.example:3128", record);
    ui.loop().advance(10ms);
    macos::Window* window = proxyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<macos::TextField>(window->findView("labelMessage"))->stringValue(),
              "text 61 proxy.example:3128");
    // A second request while it is open shows nothing and is never answered.
    provider->getProxyCredentialsDialog("other", [&answers](bool, const std::wstring&, const std::wstring&) {
        answers.push_back("second");
    });
    ui.loop().advance(10ms);
    std::dynamic_pointer_cast<macos::TextField>(window->findView("inputUsername"))->setStringValue("alice");
    // A letter outside ASCII and a space check that the password survives the way through wide
    // strings and back.
    std::dynamic_pointer_cast<macos::TextField>(window->findView("inputPassword"))->setStringValue("p\u00e4ss word");
    std::dynamic_pointer_cast<macos::Button>(window->findView("buttonOk"))->performClick();
    ui.loop().advance(10ms);
    EXPECT_EQ(proxyWindow(), nullptr);
    // Once answered, a request shows a dialog again; Cancel, or closing the
    // window, answers cancelled with empty fields.
    for (const std::string way : {"cancel", "close"}) {
        // Works only if the answer before it cleared the way for another dialog, so the loop also
        // checks that both ways of cancelling do so.
        provider->getProxyCredentialsDialog("proxy", record);
        ui.loop().advance(10ms);
        window = proxyWindow();
        ASSERT_NE(window, nullptr) << way;
        // Text is typed before cancelling, so the empty user name in the answer shows that it was
        // dropped rather than missing from the start.
        std::dynamic_pointer_cast<macos::TextField>(window->findView("inputUsername"))->setStringValue("typed");
        if (way == "cancel") {
            std::dynamic_pointer_cast<macos::Button>(window->findView("buttonCancel"))->performClick();
        } else {
            window->performClose();
        }
        ui.loop().advance(10ms);
    }
    EXPECT_THAT(answers, ElementsAre("0 alice p\u00e4ss word", "1  ", "1  "));
}

TEST_F(UnattendedUiProviderTest, TheConfirmationIsTrueOnlyForTheSecondButton) {
    create(false);
    auto responder = std::make_shared<testsupport::ScriptedModalResponder>();
    testsupport::ScopedModalResponder scoped(responder);
    // Two answers are queued for three alerts: the first button for the uninstall, the second for
    // the next question. The third finds none waiting and must count as not confirmed.
    responder->answerNext(macos::kAlertFirstButtonReturn);
    responder->answerNext(macos::kAlertSecondButtonReturn);
    std::vector<bool> answers;
    provider->getUninstallConfirmDialog([&answers](bool confirmed) { answers.push_back(confirmed); });
    provider->getConfirmDialog(L"Title", L"Text", [&answers](bool confirmed) { answers.push_back(confirmed); });
    provider->getConfirmDialog(L"Title", L"Text", [&answers](bool confirmed) { answers.push_back(confirmed); });
    // No loop is advanced before this check: each alert is modal, and its callback has run by the
    // time the call returns.
    EXPECT_THAT(answers, ElementsAre(false, true, false));
    ASSERT_EQ(responder->alerts.size(), 3u);
    EXPECT_EQ(responder->alerts[0].messageText, "text 14");
    EXPECT_EQ(responder->alerts[0].informativeText, "text 107");
    // With the confirming button in second place, the first one declines.
    EXPECT_THAT(responder->alerts[1].buttons, ElementsAre("text 121", "text 43"));
}

TEST_F(UnattendedUiProviderTest, ARequestThatDidNotReachTheDaemonIsToldInAnAlertWithOk) {
    create(false);
    auto responder = std::make_shared<testsupport::ScriptedModalResponder>();
    testsupport::ScopedModalResponder scoped(responder);
    responder->answerNext(macos::kAlertFirstButtonReturn);
    // There is no callback to wait for; the alert has been shown and answered when the call
    // returns.
    provider->showRequestNotDelivered();
    ASSERT_EQ(responder->alerts.size(), 1u);
    EXPECT_EQ(responder->alerts[0].messageText, "text 122");
    EXPECT_EQ(responder->alerts[0].informativeText, "text 123");
    EXPECT_THAT(responder->alerts[0].buttons, ElementsAre("text 120"));
}

TEST_F(UnattendedUiProviderTest, ThePermissionWindowShowsTheCataloguesTextsUntilAllAreGranted) {
    // The fake grants nothing yet and is installed before the requester begins to check, so the
    // window has a reason to open.
    auto permissions = std::make_shared<testsupport::FakePrivacyPermissions>();
    testsupport::ScopedPrivacyPermissions scoped(permissions);
    create(false);
    auto requester = std::make_unique<common::PermissionRequester>(ui.scheduler().getTaskQueue("permissionRequester"));
    // Checking begins before the requester is moved into the provider, after which the test can no
    // longer reach it.
    requester->startCheckingPermissions();
    EXPECT_TRUE(provider->getPermissionRequestDialog(std::move(requester)));
    ui.loop().advance(10ms);
    macos::Window* window = macos::findWindow("XJPermissionWindowController");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "text 99");
    permissions->setGranted(macos::PrivacyPermission::Accessibility, true);
    permissions->setGranted(macos::PrivacyPermission::ScreenRecording, true);
    // Nobody clicks anything here: the running check has to notice both grants within this time
    // and close the window by itself.
    ui.loop().advance(5s);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UnattendedUiProviderTest, AboutBringsTheApplicationForwardWithItsPanel) {
    create(false);
    provider->showAbout();
    EXPECT_EQ(macos::Application::shared().aboutPanels(), 1);
    EXPECT_TRUE(macos::Application::shared().isActive());
    // Quitting from the menu tells the delegate and lets the application end.
    macos::Application::shared().terminate();
    EXPECT_TRUE(macos::Application::shared().isTerminated());
    // "quit" is the only entry, so showing the panel directly on the provider did not go through
    // the delegate.
    EXPECT_THAT(delegate.calls, ElementsAre("quit"));
}

}  // namespace
}  // namespace quillon::unattended
