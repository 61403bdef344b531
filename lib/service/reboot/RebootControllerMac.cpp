/*
 * Restarts the Mac by sending an Apple event to the system process, and opens addresses through
 * the shared URL opener. The base class decides when an address is opened; this class supplies
 * only the means and the factory that builds it.
 */
#include "service/reboot/RebootControllerMac.h"

#include "common/logging/ILogger.h"
#include "common/params/IRebootParams.h"
#include "macos/AppleEvents.h"
#include "macos/UrlOpener.h"

namespace quillon::service {

namespace ae = macos::appleevents;

bool RebootControllerMac::initiateReboot() {
    logger().info("reboot request");
    return sendAppleEventToSystemProcess(ae::kAERestart);
}

bool RebootControllerMac::sendAppleEventToSystemProcess(macos::AEEventID eventToSend) {
    macos::IAppleEvents& events = macos::appleEvents();
    // The serial number is a pair of a high and a low part; the system process is named by a high
    // part of 0 and its constant as the low part.
    const macos::ProcessSerialNumber systemProcess{0, ae::kSystemProcess};
    macos::AEDesc target;
    macos::AEDesc event;
    macos::AEDesc reply;

    macos::OSErr status = events.createDesc(ae::typeProcessSerialNumber, &systemProcess, sizeof(systemProcess), &target);
    if (status == ae::kNoErr) {
        status = events.createAppleEvent(ae::kCoreEventClass, eventToSend, target, ae::kAutoGenerateReturnID,
                                         ae::kAnyTransactionID, &event);
        // The event carries its own copy of the target, so the descriptor is released at once,
        // whether or not the event was created.
        events.disposeDesc(&target);
        if (status == ae::kNoErr) {
            // No reply is asked for, so success means that the event was sent, not that the
            // restart has gone through.
            status = events.send(event, &reply, ae::kAENoReply, ae::kAENormalPriority, ae::kAEDefaultTimeout);
            events.disposeDesc(&event);
            if (status == ae::kNoErr) {
                events.disposeDesc(&reply);
            }
        }
    }
    // Each step runs only if the one before succeeded, so the status is still that of the first
    // failure.
    if (status != ae::kNoErr) {
        logger().error("unable to restart computer: %d", static_cast<int>(status));
        return false;
    }
    logger().info("computer is going to restart");
    return true;
}

void RebootControllerMac::openUrl(const std::string& address) const {
    // The check comes first, so text that is no openable URL never reaches the opener.
    if (!macos::isOpenableUrl(address)) {
        return;
    }
    macos::urlOpener().openURL(address);
}

std::unique_ptr<IRebootController> IRebootController::create(ISessionController& sessionController,
                                                             interprocess::IIpcController& ipcController,
                                                             IUiController& uiController,
                                                             std::unique_ptr<common::IRebootParams> rebootParams,
                                                             std::unique_ptr<common::ILogger> logger) {
    return std::make_unique<RebootControllerMac>(sessionController, ipcController, uiController,
                                                 std::move(rebootParams), std::move(logger));
}

}  // namespace quillon::service
