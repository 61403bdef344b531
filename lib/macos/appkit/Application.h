#pragma once

#include "macos/appkit/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace macos {

class Alert;
class IRunLoop;
class OpenPanel;
class Menu;
class ResourceConnections;

// applicationShouldTerminate:'s answer (NSApplicationTerminateReply).
enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

// The application's delegate (NSApplicationDelegate). A menu resource
// names the class it makes (MenuResource.h) and connects its outlets.
class IApplicationDelegate {
public:
    virtual ~IApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // The outlets a menu resource may fill (menus and items, by name) and
    // the actions of its items.
    virtual void connectResource(ResourceConnections& /*connections*/) {}
    // The menu resource that made the delegate has connected its outlets.
    virtual void awakeFromNib() {}
};

// Answers modal sessions in place of the user: tests install one. Without
// it a modal session runs the loop until the user answers through the
// control socket.
class IModalResponder {
public:
    virtual ~IModalResponder() = default;
    // The response of the button the user chooses (1000 for the first).
    virtual ModalResponse answerAlert(Alert& alert) = 0;
    // kModalResponseOK with the chosen files given to the panel (setURLs),
    // or kModalResponseCancel.
    virtual ModalResponse answerOpenPanel(OpenPanel& /*panel*/) { return kModalResponseCancel; }
};

// The process's application object (NSApp): its delegate and main menu,
// whether it is active, its termination and its modal sessions. It runs on
// the application run loop: IRunLoop::main(), unless a test puts a loop
// of virtual time in its place. Main thread only.
class Application {
public:
    static Application& shared();

    IRunLoop& runLoop() const;
    // Null puts the main loop back.
    void setRunLoop(IRunLoop* loop) { _runLoop = loop; }

    // Kept for the life of the process, as a menu resource's objects are.
    const std::shared_ptr<IApplicationDelegate>& delegate() const { return _delegate; }
    void setDelegate(std::shared_ptr<IApplicationDelegate> delegate) { _delegate = std::move(delegate); }
    const std::shared_ptr<Menu>& mainMenu() const { return _mainMenu; }
    void setMainMenu(std::shared_ptr<Menu> menu) { _mainMenu = std::move(menu); }
    // A menu resource's further menus, kept as long as the main menu.
    void keepMenu(std::shared_ptr<Menu> menu) { _keptMenus.push_back(std::move(menu)); }

    // The launch is over: the delegate hears applicationDidFinishLaunching,
    // once.
    void finishLaunching();

    // Quit (terminate:): asks the delegate; only an answer of Now ends the
    // application, which tells the delegate applicationWillTerminate and
    // stops its run loop.
    void terminate();
    int terminateRequests() const { return _terminateRequests; }
    bool isTerminated() const { return _terminated; }

    // The standard About panel (orderFrontStandardAboutPanel:): counted.
    void orderFrontStandardAboutPanel() { ++_aboutPanels; }
    int aboutPanels() const { return _aboutPanels; }

    void activateIgnoringOtherApps(bool ignoringOtherApps);
    bool isActive() const { return _active; }
    int activations() const { return _activations; }
    void hide() { _active = false; }

    // The actions the application answers for its menu: "terminate:",
    // "hide:", "hideOtherApplications:", "unhideAllApplications:",
    // "orderFrontStandardAboutPanel:", and the
    // key window's "performClose:" and "performMiniaturize:"; false for any
    // other, and for a window action without a key window.
    bool sendAction(const std::string& action);

    // runModalForWindow: the window is shown and takes the user's input
    // until stopModal(); the answer is the response given there. An answer
    // that cannot come (the loop is not running here, or stops) is
    // kModalResponseAbort.
    ModalResponse runModalForWindow(Window& window);
    void stopModal(ModalResponse response);
    // The window of the innermost modal session; null outside one.
    Window* modalWindow() const { return _modalWindow; }

    const std::shared_ptr<IModalResponder>& modalResponder() const { return _responder; }
    void setModalResponder(std::shared_ptr<IModalResponder> responder) { _responder = std::move(responder); }

    // Back to a fresh application (tests).
    void reset();

private:
    IRunLoop* _runLoop = nullptr;
    std::shared_ptr<IApplicationDelegate> _delegate;
    std::shared_ptr<Menu> _mainMenu;
    std::vector<std::shared_ptr<Menu>> _keptMenus;
    std::shared_ptr<IModalResponder> _responder;
    bool _launched = false;
    bool _terminated = false;
    int _terminateRequests = 0;
    bool _active = false;
    int _activations = 0;
    int _aboutPanels = 0;
    Window* _modalWindow = nullptr;
    bool _modalStopped = false;
    ModalResponse _modalResponse = kModalResponseAbort;
};

}  // namespace macos
