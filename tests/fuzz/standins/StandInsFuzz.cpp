// standins.json beside the program: the input is the file.
#include "macos/StandInSettings.h"

#include "fuzz/support/FuzzInput.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::scratch().file(macos::kStandInSettingsFileName);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fuzzsupport::text(data, size);
    macos::applyStandInSettings(path);
    return 0;
}
