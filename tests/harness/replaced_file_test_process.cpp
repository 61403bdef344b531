// One test on the test main: the file behind descriptor 3, which the process
// inherited, is replaced under its name, as another ctest run in the same
// tree replaces the files it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

TEST(ReplacedFile, TheFileBehindAnInheritedDescriptorIsReplaced) {
    char target[512] = {};
    const ssize_t n = ::readlink("/proc/self/fd/3", target, sizeof(target) - 1);
    ASSERT_GT(n, 0);
    const std::string path(target, static_cast<std::size_t>(n));
    const std::string replacement = path + ".new";
    std::FILE* written = std::fopen(replacement.c_str(), "w");
    ASSERT_NE(written, nullptr);
    std::fclose(written);
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
}
