/*
 * Gives a session change its log name from a table in enum order, None first.
 */
#include "common/session/SessionChangeEvent.h"

#include "common/util/EnumName.h"

namespace common {

const char* toString(SessionChangeEvent event) {
    static const char* const kNames[] = {"None", "ScreenLock", "ScreenUnlock", "SignOut", "SignIn", "EndSession"};
    return util::enumName(event, kNames);
}

}  // namespace common
