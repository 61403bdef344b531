/*
 * Stands in for the provider, the chat window and the message container with one object, so calls
 * on the three interfaces land in a single list in the order they came. Showing a dialog records a
 * line and stores its callback, and nothing is answered until the test invokes that callback. The
 * handler setters store without recording, and the test invokes what they stored to act as the
 * user. There is no lock, so the test must not read while another thread calls.
 */
#pragma once

#include "ui/view/IAppletUiProvider.h"
#include "ui/view/IChatWindow.h"
#include "ui/view/IMessageContainer.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The attended user interface's window layer as a recording: every call
// becomes a line of `calls`, the dialogs keep their callbacks and the chat
// window its handlers, so a test plays the user.
class RecordingUiProvider final : public quillon::ui::IAppletUiProvider,
                                  public quillon::ui::IChatWindow,
                                  public quillon::ui::IMessageContainer {
public:
    // IAppletUiProvider
    void setConstructedHandler(std::function<void()>&& handler) override { constructed = std::move(handler); }
    // Keeps a plain pointer without owning it; the closeable must still exist when the test uses
    // it.
    void setApplicationCloser(quillon::ui::Closeable* closeable) override { closer = closeable; }
    void setTitle(std::string title) override { calls.push_back("setTitle " + title); }
    // Of the credentials only the lengths are recorded: user "bob", password "secret" and proxy
    // "p:80" give "showProxyCredentials p:80 3 6". The lengths are in wchar_t units.
    void showProxyCredentialsDialog(const std::wstring& username, const std::wstring& password,
                                    const std::string& proxy, ProxyCredentialsCallback callback) const override {
        calls.push_back("showProxyCredentials " + proxy + " " + std::to_string(username.size()) + " " +
                        std::to_string(password.size()));
        proxyCallback = std::move(callback);
    }
    // Shares the accepted slot with the file browser dialog below, so the dialog shown last
    // replaces the callback of the one before. The recorded lines tell which dialog the callback
    // belongs to.
    void showUnattendedPermissionDialog(AcceptedCallback callback) const override {
        calls.push_back("showUnattendedPermission");
        accepted = std::move(callback);
    }
    void showFileBrowserPermissionDialog(AcceptedCallback callback) const override {
        calls.push_back("showFileBrowserPermission");
        accepted = std::move(callback);
    }
    // Has a slot of its own, so it can be open together with a permission dialog without either
    // losing its callback.
    void showEndSessionConfirmationDialog(ConfirmedCallback callback) const override {
        calls.push_back("showEndSessionConfirmation");
        confirmed = std::move(callback);
    }
    void openUrl(const std::string& url) const override { calls.push_back("openUrl " + url); }
    // Only the state, the monitor and the right edge of the rectangle are noted; a change in the
    // other edges alone gives the same line.
    void sharedScreenChanged(const interprocess::ipcmessages::DisplayChanged& message) const override {
        calls.push_back("sharedScreenChanged " + std::to_string(static_cast<int>(message.state)) + " " +
                        std::to_string(message.monitorId) + " " + std::to_string(message.rect.right));
    }
    void forcePauseCustomerScreenSharing() const override { calls.push_back("forcePauseCustomerScreenSharing"); }
    void enablePauseButton() const override { calls.push_back("enablePauseButton"); }
    // Returns this object, as getMessageContainer does, so the pointer is never null and must not
    // be deleted by the caller.
    quillon::ui::IChatWindow* getChatWindow() override { return this; }
    void onRebooting() override { calls.push_back("onRebooting"); }
    // Leaves no line, so a test cannot see close requests through calls.
    void onCloseRequest(quillon::ui::UiCloseType) override {}

    // IChatWindow
    quillon::ui::IMessageContainer* getMessageContainer() override { return this; }
    void showWindow() override { calls.push_back("showWindow"); }
    void reconnecting() override { calls.push_back("reconnecting"); }
    void connected() override { calls.push_back("connected"); }
    void setSendMessageHandler(std::function<void(std::string)>&& handler) override { send = std::move(handler); }
    void setFileSendRequestHandler(std::function<void(const std::string&)>&& handler) override {
        sendFile = std::move(handler);
    }
    void setPauseSessionHandler(std::function<void(bool)>&& handler) override { pause = std::move(handler); }

    // IMessageContainer
    void addMessage(const std::string& sender, const std::string& message, bool own, std::int64_t timestamp) override {
        // The word "own" marks the user's own messages: "hi" from Ann at 5 gives "addMessage Ann:
        // hi own 5", and "addMessage Ann: hi 5" when it is not own.
        calls.push_back("addMessage " + sender + ": " + message + (own ? " own " : " ") + std::to_string(timestamp));
    }
    // Type and message are written as enumerator numbers, then the timestamp, then each argument
    // after a space. Type 1, message 2, time 30 and the arguments "a" and "b" give
    // "addSystemMessage 1 2 30 a b". An argument with a space in it looks the same as two
    // arguments.
    void addSystemMessage(common::SystemMessageType type, common::SystemMessage message, std::int64_t timestamp,
                          const std::vector<std::string>& args) override {
        std::string call = "addSystemMessage " + std::to_string(static_cast<int>(type)) + " " +
                           std::to_string(static_cast<int>(message)) + " " + std::to_string(timestamp);
        for (const auto& arg : args) {
            call += " " + arg;
        }
        calls.push_back(call);
    }
    // Only the path is recorded, which is also what the progress, finished and failed lines name,
    // so a test can follow one file through them.
    void addFile(const std::string&, const std::string&, const std::string& path, std::int64_t, std::int64_t) override {
        calls.push_back("addFile " + path);
    }
    void updateFileProgress(const std::string& path, std::int64_t bytesSent) override {
        calls.push_back("updateFileProgress " + path + " " + std::to_string(bytesSent));
    }
    void fileTransferFinished(const std::string& path) override { calls.push_back("fileTransferFinished " + path); }
    void fileTransferFailed(const std::string& path) override { calls.push_back("fileTransferFailed " + path); }
    // Names the guid first where the other transfer lines name the path, so a search by path does
    // not find a cancellation.
    void fileTransferCancelled(const std::string& guid, const std::string& cancelledBy) override {
        calls.push_back("fileTransferCancelled " + guid + " " + cancelledBy);
    }
    void setCancelFileSendHandler(std::function<void(std::string)>&& handler) override {
        cancelFile = std::move(handler);
    }
    void setDownloadFileHandler(std::function<void(std::string, std::string)>&& handler) override {
        download = std::move(handler);
    }

    // The calls that begin with the text.
    std::vector<std::string> callsStartingWith(const std::string& start) const {
        std::vector<std::string> found;
        for (const auto& call : calls) {
            // Matches at position 0 only. "fileTransferF" finds both the finished and the failed
            // lines, while the full method name and a space narrow it to one kind.
            if (call.rfind(start, 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

    // Mutable, like the dialog callbacks below, because the interface declares the dialog methods
    // const and they still have to record.
    mutable std::vector<std::string> calls;
    mutable ProxyCredentialsCallback proxyCallback;
    mutable AcceptedCallback accepted;
    mutable ConfirmedCallback confirmed;
    // Empty until the program sets its handler, as are the other std::function members below;
    // invoking an empty one throws std::bad_function_call, so a test should call them only after
    // the program has set them.
    std::function<void()> constructed;
    // Null until setApplicationCloser is called.
    quillon::ui::Closeable* closer = nullptr;
    std::function<void(std::string)> send;
    std::function<void(const std::string&)> sendFile;
    std::function<void(bool)> pause;
    std::function<void(std::string)> cancelFile;
    std::function<void(std::string, std::string)> download;
};

}  // namespace testsupport
