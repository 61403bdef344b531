/*
 * Extended attributes are written, read and removed on real files, with getfattr, setfattr and ls
 * as outside witnesses of where each value went. One test expects the file system's own user
 * attributes, the other a hidden side file on a mount that has none. Both read values back through
 * the same helper, and both skip where the machine cannot provide the file system they need.
 */
#include "macos/ExtendedAttributes.h"

#include "support/RunProgram.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The name carries no "user." prefix; the tools below have to add it to find the same attribute.
const char kName[] = "com.kelvoro.quillon";

// The buffer is exactly as large as the size reported. The two failure texts tell an absent
// attribute from one that has a size but cannot be read.
std::string readWhole(const macos::IExtendedAttributes& attributes, const std::string& path) {
    const std::int64_t size = attributes.size(path, kName);
    if (size < 0) {
        return "(none)";
    }
    std::vector<char> buffer(static_cast<std::size_t>(size));
    const std::int64_t read = attributes.read(path, kName, buffer.data(), buffer.size());
    return read < 0 ? "(unreadable)" : std::string(buffer.data(), static_cast<std::size_t>(read));
}

TEST(ExtendedAttributes, AreTheFileSystemsUserAttributes) {
    testsupport::TempDir dir;
    const std::string bundle = dir.file("Quillon.app");
    ASSERT_EQ(testsupport::runProgram({"mkdir", bundle}), 0);
    const auto attributes = macos::IExtendedAttributes::create();
    if (!attributes->write(bundle, kName, R"({"A":"1"})")) {
        GTEST_SKIP() << "the file system of " << dir.path() << " refuses user extended attributes";
    }
    std::string seen;
    ASSERT_EQ(testsupport::runProgram({"getfattr", "--only-values", "-n", "user.com.kelvoro.quillon", bundle}, &seen), 0);
    EXPECT_EQ(seen, R"({"A":"1"})");

    // Changing the value from outside shows that reads go to the file system and not to a
    // remembered copy of what was written.
    ASSERT_EQ(testsupport::runProgram({"setfattr", "-n", "user.com.kelvoro.quillon", "-v", "changed", bundle}), 0);
    EXPECT_EQ(readWhole(*attributes, bundle), "changed");
    // "changed" takes 7 bytes, so 3 are too few; the read fails rather than returning a cut value.
    char small[3];
    EXPECT_EQ(attributes->read(bundle, kName, small, sizeof(small)), -1);  // does not fit

    EXPECT_TRUE(attributes->remove(bundle, kName));
    // Removing an attribute that is already gone counts as success.
    EXPECT_TRUE(attributes->remove(bundle, kName));
    EXPECT_EQ(readWhole(*attributes, bundle), "(none)");
    EXPECT_EQ(readWhole(*attributes, dir.file("missing")), "(none)");
    // Nothing but the bundle itself: no side files on a file system that has attributes.
    std::string listing;
    testsupport::runProgram({"ls", "-A", dir.path()}, &listing);
    EXPECT_EQ(listing, "Quillon.app\n");
}

// ramfs has no extended attributes at all; the values go to side files.
TEST(ExtendedAttributes, FallBackToASideFileWhereTheFileSystemRefusesThem) {
    testsupport::TempDir dir;
    // Declared after dir, so it is destroyed first, while the folder that holds the mount point
    // still exists.
    const testsupport::ScopedMount ramfs(dir.file("ramfs"), "ramfs");
    if (!ramfs.mounted()) {
        GTEST_SKIP() << "cannot mount a ramfs here to try a file system without attributes";
    }
    const std::string& mountPoint = ramfs.path();
    const std::string executable = mountPoint + "/quillon-service";
    ASSERT_EQ(testsupport::runProgram({"touch", executable}), 0);
    // This proves that the mount refuses attributes; otherwise the successful write below would
    // say nothing about the fallback.
    EXPECT_NE(testsupport::runProgram({"setfattr", "-n", "user.x", "-v", "1", executable}), 0);

    const auto attributes = macos::IExtendedAttributes::create();
    EXPECT_EQ(readWhole(*attributes, executable), "(none)");
    EXPECT_TRUE(attributes->write(executable, kName, R"({"B":2})"));
    EXPECT_EQ(readWhole(*attributes, executable), R"({"B":2})");
    std::string listing;
    testsupport::runProgram({"ls", "-A", mountPoint}, &listing);
    // The side file lies beside its target, named with a dot, the target's name, another dot, the
    // attribute name and ".xattr".
    EXPECT_EQ(listing, ".quillon-service.com.kelvoro.quillon.xattr\nquillon-service\n");
    EXPECT_TRUE(attributes->remove(executable, kName));
    EXPECT_EQ(readWhole(*attributes, executable), "(none)");
    // No side file for a target that does not exist.
    EXPECT_FALSE(attributes->write(mountPoint + "/missing", kName, "x"));
}

}  // namespace
