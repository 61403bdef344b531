/*
 * Turns the remote-control enumerations into log names by looking each value up in a table
 * specific to its enumeration. The tables carry no numbers, so their order must follow the
 * enumerators' values from 0.
 */
#include "interprocess/ipcmessages/RemoteControl.h"

#include "common/util/EnumName.h"

namespace interprocess::ipcmessages {

// State 4 selects the fifth entry, "CustomerEnded"; a new state needs its name at the matching
// position.
const char* toString(ScreenShare::State state) {
    static const char* const kNames[] = {"None",          "TechnicianStarted", "TechnicianEnded", "CustomerStarted",
                                         "CustomerEnded", "CustomerPaused",    "CustomerResumed"};
    return common::util::enumName(state, kNames);
}

const char* toString(FatalError::Type type) {
    static const char* const kNames[] = {"MediaSessionFailure", "InitFailed", "EventBlockSenderFailure",
                                         "DataChannelInitFailed", "DataChannelConnectionLost"};
    return common::util::enumName(type, kNames);
}

// A single entry suffices while RemoteControl, value 0, is the sole component.
const char* toString(FatalError::Component component) {
    static const char* const kNames[] = {"RemoteControl"};
    return common::util::enumName(component, kNames);
}

const char* toString(FatalError::RequiredAction action) {
    static const char* const kNames[] = {"Nothing", "Restart"};
    return common::util::enumName(action, kNames);
}

}  // namespace interprocess::ipcmessages
