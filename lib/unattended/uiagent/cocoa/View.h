#pragma once

#include "unattended/uiagent/cocoa/CocoaUnattendedUiProvider.h"

#include "common/helper/Delegate.h"

#include <memory>

namespace common {
class IMessageMap;
class ITaskQueue;
}  // namespace common

namespace quillon::unattended {

class AppDelegate;

// The status-bar view of the agent: its menu comes from the resource
// "MainMenu", whose delegate reports the menu's actions to this view's
// delegate.
class ISystrayView : public common::Delegate<IViewDelegate> {
public:
    ~ISystrayView() override = default;

    // Always true, whether or not the menu resource loaded.
    virtual bool init() = 0;
    virtual void done() = 0;
    virtual void showAbout() = 0;
    virtual void hideSystrayIcon() = 0;
    virtual void updatePopupMenu(bool flag) = 0;
    virtual void sessionStateChanged(bool running) = 0;
    virtual void daemonConnectionChanged(bool connected) = 0;
    virtual void showDownloadingAppletMsg(IUnattendedUiProvider::AppletDownloadStatus status) = 0;
};

class View final : public ISystrayView {
public:
    View(common::IMessageMap& messages, std::unique_ptr<common::ITaskQueue> queue,
         CocoaUnattendedUiProvider::PopupMenuItemStatus status);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    bool init() override;
    void done() override {}
    void showAbout() override;
    void hideSystrayIcon() override {}
    void updatePopupMenu(bool) override {}
    void sessionStateChanged(bool running) override;
    void daemonConnectionChanged(bool connected) override;
    void showDownloadingAppletMsg(IUnattendedUiProvider::AppletDownloadStatus) override {}

    common::IMessageMap& messages() const { return _messages; }
    // The application's delegate, when the menu resource made it.
    static AppDelegate* appDelegate();

private:
    common::IMessageMap& _messages;
    std::unique_ptr<common::ITaskQueue> _queue;
    CocoaUnattendedUiProvider::PopupMenuItemStatus _status;
};

}  // namespace quillon::unattended
