/*
 * Accepts the calls of an input applier without injecting anything: Ctrl+Alt+Del still reaches the
 * delegate, and data-channel messages are only checked for their type.
 */
#include "rc/input/InertUserInputApplier.h"

namespace rc {

InertUserInputApplier::InertUserInputApplier() : _logger(common::ILogger::create("UserInputApplier")) {}

bool InertUserInputApplier::init(OSType /*local*/, OSType /*remote*/) {
    _running = true;
    _logger->info("Remote input is not applied by this build");
    return true;
}

bool InertUserInputApplier::applyCtrlAltDel() {
    if (auto* delegate = getDelegate()) {
        delegate->onUserInputApplierRequestCtrlAltDel();
    }
    return true;
}

void InertUserInputApplier::onDataChannelMessage(const datachannel::ConsoleMessage* message) {
    // A null message counts as type 0 and is logged as unhandled.
    const auto type = message != nullptr ? static_cast<int>(message->payload_type()) : 0;
    if (type == 0 || type == 9 || type >= 12) {
        _logger->warning("Unhandled datachannel message!!!");
    }
}

void InertUserInputApplier::resume(bool reset) {
    // After two pauses, the first plain resume leaves one and the second ends it.
    if (reset || _pauses <= 1) {
        _pauses = 0;
    } else {
        --_pauses;
    }
}

}  // namespace rc
