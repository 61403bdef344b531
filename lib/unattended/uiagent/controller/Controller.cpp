/*
 * Sits between the daemon and the user interface and keeps no session state of its own. Incoming
 * messages are matched by type and become provider calls, while answers and menu actions come back
 * through the view delegate methods and leave through request(). Dialogs answer later, so their
 * callbacks are wrapped by the callback guard, which the destructor closes before it detaches from
 * the provider.
 */
#include "unattended/uiagent/controller/Controller.h"

#include "unattended/uiagent/controller/IUnattendedUiProvider.h"

#include "common/logging/ILogger.h"

#include <utility>
#include <variant>

namespace quillon::unattended {

namespace {
namespace ipc = interprocess::ipcmessages;
}  // namespace

std::unique_ptr<IController> IController::create(IUnattendedUiProvider& provider) {
    return std::make_unique<Controller>(provider);
}

Controller::Controller(IUnattendedUiProvider& provider)
    : _provider(provider), _logger(common::ILogger::create("UnattendedUiController")) {
    // The order matters: the status-bar view is given the provider's current delegate, so that one
    // has to be set first. The destructor clears both in the same order.
    _provider.setDelegate(this);
    _provider.setDelegateForSystray();
}

Controller::~Controller() {
    // Closed first, because the wrapped callbacks capture this and must not run once destruction
    // has begun.
    _callbacks.close();
    _provider.setDelegate(nullptr);
    _provider.setDelegateForSystray();
}

// Returns true for a message of no listed type as well, which is then simply ignored.
bool Controller::dispatchIpcMessage(const interprocess::IpcMessage& envelope) {
    _logger->info("DispatchIpcMessage()");
    const ipc::Message& message = envelope.message;
    if (std::holds_alternative<ipc::QuitRequest>(message)) {
        onQuitRequest();
    } else if (std::holds_alternative<ipc::AutologonCredentialsStored>(message)) {
        _provider.logonCredentialsStored();
    } else if (std::holds_alternative<ipc::AutologonCredentialsRevoked>(message)) {
        _provider.logonCredentialsRevoked();
    } else if (const auto* session = std::get_if<ipc::SessionStateChanged>(&message)) {
        _provider.sessionStateChanged(session->sessionIsRunning);
    } else if (const auto* download = std::get_if<ipc::AppletDownloadStatus>(&message)) {
        const auto status = static_cast<std::int32_t>(download->status);
        // The number comes from the daemon and is cast to an enum that has the values 0 to 2, so 3
        // or -1 shows nothing.
        if (status >= 0 && status <= 2) {
            _provider.showAppletDownloadMessage(static_cast<IUnattendedUiProvider::AppletDownloadStatus>(status));
        }
    } else if (const auto* proxy = std::get_if<ipc::ProxyPasswordRequest>(&message)) {
        // Without a delegate the answer could not be sent, so the user is not asked.
        if (hasDelegate()) {
            askProxyCredentials(*proxy);
        }
    }
    return true;
}

bool Controller::dispatchSynchronousIpcMessage(const interprocess::IpcMessage& envelope) {
    if (std::holds_alternative<ipc::QuitRequest>(envelope.message)) {
        onQuitRequest();
    }
    return true;
}

void Controller::daemonConnectionChanged(bool connected) { _provider.daemonConnectionChanged(connected); }

void Controller::askProxyCredentials(const ipc::ProxyPasswordRequest& request) {
    _provider.getProxyCredentialsDialog(
        request.description,
        _callbacks.wrap([this](bool cancelled, const std::wstring& username, const std::wstring& password) {
            // The daemon takes empty credentials for a cancelled dialog.
            ipc::ProxyPasswordResponse response;
            if (!cancelled) {
                response.username = username;
                response.password = password;
            }
            // Written with this-> because the parameter named request hides the method.
            this->request(response);
        }));
}

// Taken by value so that the message can be moved into the envelope. The warning leaves out the
// content, which may be credentials.
void Controller::request(ipc::Message message) const {
    if (const IControllerDelegate* delegate = getDelegate()) {
        interprocess::IpcMessage envelope;
        envelope.message = std::move(message);
        if (!delegate->onControllerRequestIpcMessage(envelope)) {
            _logger->warning("the daemon did not acknowledge the request; the user is told");
            _provider.showRequestNotDelivered();
        }
    }
}

void Controller::onViewStoreAutologonCredentials(const std::wstring& username, const std::wstring& password) {
    ipc::StoreAutologonCredentials credentials;
    credentials.username = ipc::Sensitive<std::wstring>{username};
    credentials.password = ipc::Sensitive<std::wstring>{password};
    request(credentials);
}

void Controller::onViewRevokeAutologonCredentials() { request(ipc::RevokeAutologonCredentials{}); }

void Controller::onViewJoinSession(const std::string& pinCode) { request(ipc::CustomerJoinSessionRequest{pinCode}); }

void Controller::onViewUninstall() {
    // Declining sends nothing; the daemon hears of an uninstall only after a confirmation.
    _provider.getUninstallConfirmDialog(_callbacks.wrap([this](bool confirmed) {
        if (confirmed) {
            request(ipc::CustomerUninstallRequest{});
        }
    }));
}

void Controller::onViewAbout() { _provider.showAbout(); }

// Reached from both dispatch methods and, as a view delegate method, from the user interface.
void Controller::onQuitRequest() {
    _logger->info("OnQuitRequest()");
    if (IControllerDelegate* delegate = getDelegate()) {
        delegate->onControllerRequestQuit();
    }
}

}  // namespace quillon::unattended
