/*
 * Turns a capture result into text by using the enum's number as an index, so the texts must stand
 * in the enumerators' order. PrimaryMonitorNotFound, 6, picks the seventh text.
 */
#include "rc/capture/IScreenCapturer.h"

namespace rc {

std::string resultCodeToString(IScreenCapturer::ResultCode code) {
    static const char* const kTexts[] = {
        "Success",
        "couldn't start screen server",
        "couldn't create screen server screen",
        "couldn't start screen capture",
        "couldn't enumerate monitors",
        "couldn't set the capture scope",
        "couldn't find primary monitor",
        "unsupported color depth",
        "create d3d device failed",
        "create desktop duplication failed",
        "create desktop duplication access denied",
        "Unknown Error",
    };
    // Unsigned, so one comparison bounds it: 12 is past the twelve texts and gives an empty
    // string.
    const auto index = static_cast<std::uint32_t>(code);
    return index < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[index] : "";
}

}  // namespace rc
