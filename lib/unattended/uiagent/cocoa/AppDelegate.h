#pragma once

#include "macos/appkit/Application.h"

#include <functional>
#include <memory>
#include <string>

namespace macos {
class Menu;
class MenuItem;
class StatusItem;
}  // namespace macos

namespace quillon::unattended {

class CredentialsWindowController;
class JoinSessionWindowController;
class View;

// The agent's application delegate, made by the menu resource "MainMenu":
// it owns the status-bar item with the menu, presents the dialogs and
// reports the menu's actions to the view's delegate. Main thread only.
class AppDelegate final : public macos::IApplicationDelegate {
public:
    using ProxyCredentialsBlock =
        std::function<void(bool cancelled, const std::string& username, const std::string& password)>;
    using ConfirmedBlock = std::function<void(bool confirmed)>;

    static constexpr const char* kClassName = "AppDelegate";
    // Makes the class known to menu resources; once is enough.
    static void registerClass();

    AppDelegate();
    ~AppDelegate() override;

    void connectResource(macos::ResourceConnections& connections) override;
    // The status item, with the image "MenuBar" and the menu.
    void awakeFromNib() override;
    // Tells the view's delegate, and always lets the application end.
    macos::TerminateReply applicationShouldTerminate() override;

    void setView(View* view) { _view = view; }
    // The menu's titles that are keys of the menu table become the
    // catalogue's texts.
    void localize();
    void hideJoinSessionMenu();
    // The join item is enabled exactly while the agent is connected to the
    // daemon and no session runs.
    void changeJoinSessionAvailability(bool running);
    void changeDaemonConnection(bool connected);
    void requestShowAbout();
    // Shows nothing while a credentials window is open; that request is
    // never answered.
    void showProxyCredentialsDialog(const std::string& description, const std::string& username,
                                    const std::string& password, ProxyCredentialsBlock callback);
    // Modal; true exactly for the second button.
    void showConfirmDialog(const std::string& title, const std::string& text, ConfirmedBlock callback);
    // Modal, with the one button OK.
    void showMessage(const std::string& title, const std::string& text);
    // The catalogue's raw text of the id, UTF-8.
    std::string localizationForKey(int id) const;

    // Menu actions.
    void onJoinSession();
    void onShowAbout();
    void onUninstall();

    const std::shared_ptr<macos::StatusItem>& statusBar() const { return _statusBar; }
    std::shared_ptr<macos::MenuItem> joinSessionMenu() const { return _joinSessionMenu.lock(); }

private:
    void localizeMenu(macos::Menu& menu) const;
    std::string localize(const std::string& key) const;
    std::string text(int id) const;
    // The join dialog's result: a code of nine digits goes to the view's
    // delegate.
    void joinSession(bool confirmed, const std::string& pinCode) const;
    void updateJoinSessionAvailability();

    View* _view = nullptr;
    bool _sessionRunning = false;
    bool _daemonConnected = false;
    std::weak_ptr<macos::Menu> _systemStatusBarMenu;
    std::shared_ptr<macos::StatusItem> _statusBar;
    std::weak_ptr<macos::MenuItem> _joinSessionMenu;
    std::shared_ptr<CredentialsWindowController> _credentialsWindowController;
    std::shared_ptr<JoinSessionWindowController> _joinSessionWindowController;
};

// Whether a PIN code is one: nine ASCII digits.
bool isPinCode(const std::string& code);

}  // namespace quillon::unattended
