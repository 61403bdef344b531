/*
 * Finds the user at the console from the ACTIVE_UID line of systemd's file for seat0, giving
 * nothing when the file, the line or a valid number is missing.
 */
#include "macos/ConsoleUser.h"

#include "macos/SystemRoot.h"

#include <charconv>
#include <fstream>
#include <string>

namespace macos {

namespace {

class ConsoleUserLinux final : public IConsoleUser {
public:
    std::optional<std::uint32_t> userId() override {
        std::ifstream seat(systemPath("/run/systemd/seats/seat0"));
        const std::string key = "ACTIVE_UID=";
        std::string line;
        while (std::getline(seat, line)) {
            if (line.compare(0, key.size(), key) != 0) {
                continue;
            }
            std::uint32_t uid = 0;
            const char* first = line.data() + key.size();
            const char* last = line.data() + line.size();
            const auto parsed = std::from_chars(first, last, uid);
            // The number must fill the rest of the line: "1000" is accepted, while "1000x", an
            // empty value or one beyond 32 bits gives nothing.
            if (parsed.ec == std::errc() && parsed.ptr == last && first != last) {
                return uid;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<IConsoleUser> IConsoleUser::create() { return std::make_shared<ConsoleUserLinux>(); }

}  // namespace macos
