#include "common/platform/ExecuteCommand.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecuteCommand, ReturnsTheWholeStandardOutput) {
    const struct {
        const char* command;
        std::string output;
    } cases[] = {
        {"printf 'one\\ntwo\\n'", "one\ntwo\n"},
        // Longer than one read of 127 bytes, and not a multiple of it.
        {"head -c 1000 /dev/zero | tr '\\0' x", std::string(1000, 'x')},
        {"printf 'a\\0b'", std::string("a\0b", 3)},
        // Only standard output, whatever the exit status.
        {"echo out; echo err >&2; exit 3", "out\n"},
        {"true", ""},
        {"/nonexistent/tool 2>/dev/null", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ExecuteCommand(c.command), c.output) << c.command;
    }
}

}  // namespace
