// What the attended user interface's application does with the service's
// connection and its messages, and what it sends for the user.
#include "ui/application/UiApplication.h"

#include "ui/application/DisplayChangedMessage.h"
#include "ui/clipboard/IClipboard.h"
#include "ui/view/IAppletUiProvider.h"
#include "ui/view/IChatWindow.h"
#include "ui/view/IMessageContainer.h"

#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskQueue.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/PayloadMasking.h"

#include <cstdlib>
#include <utility>
#include <variant>

namespace quillon::ui {

namespace {

namespace ipc = interprocess::ipcmessages;
using helper::ApplicationType;
using ScreenShareState = ipc::ScreenShare::State;

const char* flagText(bool value) { return value ? "true" : "false"; }

// The service's address, and the beginning of every address it goes by.
std::string serviceAddress() { return helper::ToString(ApplicationType::Attended); }
// With start position 0, rfind can match only at the very beginning: "Attended" followed by more
// text still counts as the service, while a name that has the word further in does not.
bool isServiceAddress(const std::string& name) { return name.rfind(serviceAddress(), 0) == 0; }

}  // namespace

void UiApplication::onIpcClientConnected(const std::string& name) {
    _logger->info("ipc client connected: '%s'", name.c_str());
    _service.connected();
    // The pause button is enabled only when the name is the service's and the parameter is set;
    // false is the fallback.
    if (isServiceAddress(name) && _params.getValueAs<bool>("CustomerPausedScreenSharing", false)) {
        _provider->enablePauseButton();
    }
}

// When the service's connection drops, the provider is first told that sharing has ended. Then the
// watch decides: while lost() returns false another attempt is posted, and once it returns true
// none is.
void UiApplication::onIpcClientDisconnected(const std::string& name) {
    _logger->info("ipc client disconnected: '%s'", name.c_str());
    if (isServiceAddress(name)) {
        // Built for this occasion and not stored, so _lastDisplayChanged keeps what the service or
        // a pause put there last.
        _provider->sharedScreenChanged(displayChangedMessage(ScreenShareState::CustomerEnded));
    }
    // Given up, the watch ends the user interface.
    if (!_service.lost()) {
        // The callback's result is not used; a connection that succeeds is noted in
        // onIpcClientConnected, which tells the watch.
        post([this] { _ipcController->connectToService(serviceAddress(), [](bool) {}); });
    }
}

void UiApplication::onIpcClientMessageReceived(const ApplicationType& sender, const std::string& json) {
    // The sender is checked before the text is parsed, so what others send is not even read.
    if (sender != ApplicationType::Attended) {
        return;
    }
    const auto envelope = interprocess::IpcMessage::FromString(json);
    if (!envelope) {
        // Never read as a request of some default kind.
        _logger->warning("ipc message dropped: it cannot be read");
        return;
    }
    // Clipboard texts and passwords show as "***", chat texts through the
    // logger's own masking.
    if (_logger->isWanted(common::ILogger::Level::Debug)) {
        // Writing the envelope out again and masking it is work for the log alone, so it waits
        // behind the level check.
        _logger->debug("ipc message received: '%s'",
                       interprocess::maskPayload(interprocess::IpcMessage::ToString(*envelope)).c_str());
    }
    handleMessage(sender, envelope->message);
}

// Takes the same path as an ordinary message. Nothing is returned from here; the answer to a
// clipboard text leaves later as a message of its own.
void UiApplication::onIpcClientSynchronousMessageReceived(const ApplicationType& sender, const std::string& json) {
    onIpcClientMessageReceived(sender, json);
}

// The alternative held by the variant picks the step, and a kind without a branch is ignored.
// Clipboard requests are posted to the queue, while the other kinds are acted on within this call.
void UiApplication::handleMessage(const ApplicationType& sender, const ipc::Message& message) {
    if (std::holds_alternative<ipc::QuitRequest>(message)) {
        // Whatever its fields say.
        _clipboard->enableClipboardSync(false);
        // Comes second because it leads to the release of the components, and the clipboard must
        // still exist to be switched off.
        quit();
    } else if (const auto* sync = std::get_if<ipc::EnableClipboardSyncRequest>(&message)) {
        _logger->debug("Enable Clipboard sync: %s", flagText(sync->enable));
        // Goes through the same queue as the text write. A text that ran ahead of its enabling
        // request would be dropped, since the clipboard ignores texts while synchronisation is
        // off.
        post([this, enable = sync->enable] { _clipboard->enableClipboardSync(enable); });
    } else if (const auto* request = std::get_if<ipc::SetTextClipboardRequest>(&message)) {
        _logger->debug("Set text to clipboard. Force paste event: %s", flagText(request->forcePaste));
        setTextToClipboard(sender, *request);
    } else if (const auto* diagnostics = std::get_if<ipc::DiagCommand>(&message)) {
        runDiagnosticsCommand(*diagnostics);
    } else if (const auto* display = std::get_if<ipc::DisplayChanged>(&message)) {
        _logger->debug("Redraw screen sharing indicator border");
        // Kept whole, because pauseScreenSharing() later sends the same display data to the
        // provider with only the state changed.
        _lastDisplayChanged = *display;
        _provider->sharedScreenChanged(_lastDisplayChanged);
    }
}

void UiApplication::setTextToClipboard(const ApplicationType& sender, const ipc::SetTextClipboardRequest& request) {
    // The text is on the board before the answer leaves.
    post([this, sender, request] {
        // Sender and request are captured as copies, since the caller's references may be gone
        // when this step runs.
        _clipboard->setTextToClipboard(request.text);
        interprocess::IpcMessage answer;
        // Hands the request's forcePaste back to the sender unchanged.
        answer.message = ipc::SetTextClipboardResponse{request.forcePaste};
        _ipcController->send(sender, interprocess::IpcMessage::ToString(answer));
    });
}

void UiApplication::runDiagnosticsCommand(const ipc::DiagCommand& command) {
    if (const auto* level = std::get_if<ipc::SetLogLevel>(&command.command)) {
        common::Logger::setLevel(level->level);
    } else if (std::holds_alternative<ipc::SimulateCrash>(command.command)) {
        // The crash handler writes the report; the service starts the user
        // interface again.
        _logger->error("Simulated crash requested");
        // Logging is stopped by hand because abort() runs no destructors and no exit handlers that
        // could do it afterwards.
        common::Logger::stop();
        std::abort();
    }
}

void UiApplication::onClipboardTextChanged(const std::string& text) { sendToService(ipc::ClipboardChanged{text}); }

void UiApplication::onWindowConstructed() {
    post([this] { installChatHandlers(); });
}

void UiApplication::installChatHandlers() {
    IChatWindow* window = _provider->getChatWindow();
    // Without a chat window there is nothing to attach to, and no handler is installed.
    if (window == nullptr) {
        return;
    }
    window->showWindow();
    // Each handler only posts its work, with the arguments captured by value, so the window's call
    // returns before anything is sent.
    window->setSendMessageHandler(_callbacks.wrap([this](std::string text) {
        post([this, text = std::move(text)] {
            ipc::ChatMessage chat;
            chat.message.value = text;
            // Marks the text as written on this side of the chat.
            chat.ownMessage = true;
            sendToService(chat);
        });
    }));
    window->setFileSendRequestHandler(_callbacks.wrap([this](const std::string& path) {
        post([this, path] { sendToService(ipc::FileSendRequest{path}); });
    }));
    // The container is optional: without it the two file transfer handlers are left out, but the
    // pause handler below is still set.
    if (IMessageContainer* container = window->getMessageContainer()) {
        container->setCancelFileSendHandler(_callbacks.wrap([this](std::string guid) {
            post([this, guid = std::move(guid)] { sendToService(ipc::FileTransferCancelled{guid}); });
        }));
        container->setDownloadFileHandler(_callbacks.wrap([this](std::string guid, std::string path) {
            post([this, guid = std::move(guid), path = std::move(path)] {
                sendToService(ipc::FileTransferDownload{guid, path});
            });
        }));
    }
    window->setPauseSessionHandler(_callbacks.wrap([this](bool paused) { post([this, paused] { pauseScreenSharing(paused); }); }));
}

// Shows the new state locally first, then reports it to the service; paused = true gives
// CustomerPaused, false gives CustomerResumed.
void UiApplication::pauseScreenSharing(bool paused) {
    const ScreenShareState state = paused ? ScreenShareState::CustomerPaused : ScreenShareState::CustomerResumed;
    // Only the state is replaced. It stays in the stored message until the service's next
    // DisplayChanged overwrites the whole of it.
    _lastDisplayChanged.state = state;
    _provider->sharedScreenChanged(_lastDisplayChanged);
    sendToService(ipc::ScreenShare{state});
}

}  // namespace quillon::ui
