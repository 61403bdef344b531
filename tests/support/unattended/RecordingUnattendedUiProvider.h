/*
 * Turns calls on the user interface into text that tests compare, with record() adding the line
 * and then telling the observer. Flags are written as true or false and the download status as its
 * number. Callbacks and the permission requester are parked in single slots: a second dialog of
 * the same kind replaces the first one's callback, and both confirmation dialogs share one slot.
 * Setting the status-bar delegate adds no line.
 */
#pragma once

#include "unattended/uiagent/controller/IUnattendedUiProvider.h"

#include "common/permissions/IPermissionRequester.h"
#include "common/util/Utf.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The UI agent's user interface as a recording: every call becomes a line
// of `calls`, the dialogs keep their callbacks so that a test answers them,
// and the status-bar view's copy of the delegate is kept apart.
class RecordingUnattendedUiProvider final : public quillon::unattended::IUnattendedUiProvider {
public:
    void logonCredentialsStored() const override { record("logonCredentialsStored"); }
    void logonCredentialsRevoked() const override { record("logonCredentialsRevoked"); }
    void sessionStateChanged(bool running) override {
        record(std::string("sessionStateChanged ") + (running ? "true" : "false"));
    }
    void getProxyCredentialsDialog(const std::string& message, ProxyCredentialsCallback callback) override {
        // Recorded before the callback is stored, so an observer that hears this line still finds
        // the previous callback in the slot. The confirmation dialogs keep the same order.
        record("getProxyCredentialsDialog " + message);
        proxyCallback = std::move(callback);
    }
    void showAppletDownloadMessage(AppletDownloadStatus status) const override {
        record("showAppletDownloadMessage " + std::to_string(static_cast<int>(status)));
    }
    void hideTrayIcon() const override { record("hideTrayIcon"); }
    void setDelegateForSystray() override { systrayDelegate = getDelegate(); }
    void getUninstallConfirmDialog(ConfirmedCallback callback) override {
        record("getUninstallConfirmDialog");
        confirmedCallback = std::move(callback);
    }
    void getConfirmDialog(const std::wstring& title, const std::wstring& text, ConfirmedCallback callback) override {
        record("getConfirmDialog " + common::util::toString(title) + " " + common::util::toString(text));
        confirmedCallback = std::move(callback);
    }
    bool getPermissionRequestDialog(std::unique_ptr<common::IPermissionRequester> requester) override {
        record("getPermissionRequestDialog");
        permissionRequester = std::move(requester);
        return true;
    }
    void showAbout() override { record("showAbout"); }
    void updatePopupMenu(bool flag) override {
        record(std::string("updatePopupMenu ") + (flag ? "true" : "false"));
    }
    void daemonConnectionChanged(bool connected) override {
        record(std::string("daemonConnectionChanged ") + (connected ? "true" : "false"));
    }
    void showRequestNotDelivered() override { record("showRequestNotDelivered"); }

    // Const because some of the interface's methods are, which is why calls is mutable. The line
    // is added first, so the observer finds it as the last element.
    void record(const std::string& call) const {
        calls.push_back(call);
        if (observer) {
            observer(call);
        }
    }

    mutable std::vector<std::string> calls;
    // Hears each call as it is made.
    std::function<void(const std::string&)> observer;
    ProxyCredentialsCallback proxyCallback;
    ConfirmedCallback confirmedCallback;
    // Not owned, and a copy from the moment setDelegateForSystray() ran: a delegate set later does
    // not show here until that is called again.
    quillon::unattended::IViewDelegate* systrayDelegate = nullptr;
    std::unique_ptr<common::IPermissionRequester> permissionRequester;
};

}  // namespace testsupport
