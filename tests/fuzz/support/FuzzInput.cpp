#include "fuzz/support/FuzzInput.h"

#include "common/logging/ILogger.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {

namespace {

// Records logged while the logger does not run wait for it, up to a bound
// (and the first ones are kept for the sinks to come); in a fuzz process it
// never runs. Taking that room at start lets every later record go at once,
// so an input leaves no allocation behind: libFuzzer runs a leak check after
// every input that does, which slows a target that logs twentyfold.
constexpr int kMoreRecordsThanTheLoggerKeeps = 20000;

const bool loggerRoomTaken = [] {
    const auto logger = common::ILogger::create("Fuzz");
    for (int i = 0; i < kMoreRecordsThanTheLoggerKeeps; ++i) {
        logger->debug("filling the room of the records that wait for the logger");
    }
    return true;
}();

}  // namespace

std::vector<std::string> splitAtZero(const std::uint8_t* data, std::size_t size, std::size_t pieces) {
    std::vector<std::string> result;
    const std::string all = text(data, size);
    std::size_t start = 0;
    while (result.size() + 1 < pieces) {
        const std::size_t zero = all.find('\0', start);
        if (zero == std::string::npos) {
            break;
        }
        result.push_back(all.substr(start, zero - start));
        start = zero + 1;
    }
    result.push_back(all.substr(start));
    return result;
}

bool fitsARequestLine(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", property);
        std::abort();
    }
}

const testsupport::TempDir& scratch() {
    static const testsupport::TempDir folder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    return folder;
}

}  // namespace fuzzsupport
