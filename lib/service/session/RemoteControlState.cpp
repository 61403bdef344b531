/*
 * Turns session events into changes of the _rcStates stack, messages to the backend and calls to
 * the clients. Input failure, file-browser questions and customer control share one function for
 * the stack, so reasons that overlap may end in any order. Screen sharing leaves the stack alone
 * and falls back on a stored flag when its command cannot be sent. The handlers return the current
 * state rather than choose a new one.
 */
#include "service/session/SessionController.h"

#include "service/ISessionParams.h"

#include "common/connection/IConnectionController.h"

#include <algorithm>
#include <iterator>

// What holds remote control back: a stack of reasons, the top one reported
// to the backend; and the customer's screen sharing.
namespace quillon::service {

namespace composer = messagecomposer;
using ScreenShareState = interprocess::ipcmessages::ScreenShare::State;

// Sends the top reason after every change, even if nothing was removed or the top stayed the same.
// For example, InputFailed then Paused reports PausedForQuestion; InputRecovered takes the lower
// entry away and reports PausedForQuestion again; Resumed empties the stack and reports None. The
// forced argument matters only for Resumed.
void SessionController::calculateAndSendCurrentRcState(RcStateChange change, bool forced) {
    // Takes out the newest entry of this kind, wherever it lies. A reason can be stacked twice,
    // and each end removes one; with no match the stack stays as it is.
    const auto removeLast = [this](RcState state) {
        const auto last = std::find(_rcStates.rbegin(), _rcStates.rend(), state);
        if (last != _rcStates.rend()) {
            // The base of a reverse iterator points one past its element, hence the step first:
            // for index 1 of 3 entries, next(last).base() is begin + 1.
            _rcStates.erase(std::next(last).base());
        }
    };
    switch (change) {
        case RcStateChange::InputFailed: _rcStates.push_back(RcState::InputFailed); break;
        case RcStateChange::InputRecovered: removeLast(RcState::InputFailed); break;
        case RcStateChange::Paused: _rcStates.push_back(RcState::PausedForQuestion); break;
        case RcStateChange::Resumed:
            // With two pauses stacked, a forced resume removes both, while a plain one leaves the
            // other in force.
            if (forced) {
                _rcStates.erase(std::remove(_rcStates.begin(), _rcStates.end(), RcState::PausedForQuestion),
                                _rcStates.end());
            } else {
                removeLast(RcState::PausedForQuestion);
            }
            break;
        case RcStateChange::CustomerStarted: _rcStates.push_back(RcState::CustomerControlling); break;
        case RcStateChange::CustomerStopped: removeLast(RcState::CustomerControlling); break;
    }
    send(composer::ComposeRcStateChangeEvent(_rcStates.empty() ? RcState::None : _rcStates.back()));
}

ISessionController::State SessionController::onSendInputFailTrue() {
    calculateAndSendCurrentRcState(RcStateChange::InputFailed, false);
    return currentState();
}

ISessionController::State SessionController::onSendInputFailFalse() {
    calculateAndSendCurrentRcState(RcStateChange::InputRecovered, false);
    return currentState();
}

ISessionController::State SessionController::onPickedUpFileBrowserPermissionRequest() {
    // Asked again, the user has not granted anything until the answer.
    _fileBrowsingGranted = false;
    notifyClients(&ISessionControllerClient::onSessionControllerFileBrowserPermissionRequested);
    calculateAndSendCurrentRcState(RcStateChange::Paused, false);
    notifyClients(&ISessionControllerClient::onSessionControllerPauseRcRequested);
    return currentState();
}

// Either answer lifts one pause, matching the one its request pushed; a refusal shows only in the
// flag and in the message to the backend.
ISessionController::State SessionController::onPickedUpFileBrowserPermissionResponse(bool declined) {
    _fileBrowsingGranted = !declined;
    calculateAndSendCurrentRcState(RcStateChange::Resumed, false);
    notifyClients(&ISessionControllerClient::onSessionControllerResumeRcRequested);
    send(composer::ComposeFileBrowserPermissionResponse(declined ? FileBrowserPermission::Declined
                                                                 : FileBrowserPermission::Granted));
    return currentState();
}

// Other reasons survive the reset: with InputFailed and PausedForQuestion stacked, InputFailed is
// reported, not None.
ISessionController::State SessionController::onResetRcPause() {
    calculateAndSendCurrentRcState(RcStateChange::Resumed, true);
    notifyClients(&ISessionControllerClient::onSessionControllerResetRcPauseRequested);
    return currentState();
}

ISessionController::State SessionController::onPickedUpCustomerControllingAction(bool inProgress) {
    calculateAndSendCurrentRcState(inProgress ? RcStateChange::CustomerStarted : RcStateChange::CustomerStopped,
                                   false);
    return currentState();
}

// The customer's screen sharing, as the user interface reports it.
ISessionController::State SessionController::onCustomerScreenShareStateChangedEvent(ScreenShareState state) {
    if (state != ScreenShareState::CustomerPaused && state != ScreenShareState::CustomerResumed) {
        return currentState();
    }
    const auto command = state == ScreenShareState::CustomerPaused ? CustomerScreenSharingCommand::Pause
                                                                   : CustomerScreenSharingCommand::Resume;
    // A choice the backend did not get is remembered for the next pickup.
    send(composer::ComposeSendCustomerScreenShareCommand(_params.GetSessionId(), command, _lastRemoteAccessType),
         [this, state](bool sent) {
             // Nothing is stored after a successful send, since the flag then follows the
             // backend's own Paused and Resumed events.
             if (!sent) {
                 _params.SetCustomerScreenShareStatus(state == ScreenShareState::CustomerPaused);
             }
         });
    notifyClients(&ISessionControllerClient::onSessionControllerScreenShare, state);
    return currentState();
}

}  // namespace quillon::service
