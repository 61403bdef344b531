#include "macos/FileIdentity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(FileIdentity, ReadsAFileWholeWithTheIdentityOfTheFileRead) {
    testsupport::TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 100000; ++i) {
        content += std::to_string(i) + "\n";
    }
    const std::string path = dir.write("file", content);
    const macos::WholeFile file = macos::readWholeFile(path);
    EXPECT_FALSE(file.failed);
    EXPECT_EQ(file.content, content);
    ASSERT_TRUE(file.identity.has_value());
    EXPECT_EQ(file.identity->size, static_cast<long long>(content.size()));
    const auto now = macos::fileIdentityAt(path);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(*file.identity == *now);

    // A replace through a new file of the same size is another file.
    const std::string replacement = dir.write("new", std::string(content.size(), 'x'));
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    const auto replaced = macos::fileIdentityAt(path);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(replaced->inode, file.identity->inode);
    EXPECT_EQ(replaced->size, file.identity->size);
}

TEST(FileIdentity, AMissingFileIsNoFailureButOneThatCannotBeReadIs) {
    testsupport::TempDir dir;
    const std::string file = dir.write("file", "x");
    for (const std::string& missing : {std::string(), dir.file("missing"), file + "/below"}) {
        const macos::WholeFile read = macos::readWholeFile(missing);
        EXPECT_FALSE(read.failed) << missing;
        EXPECT_FALSE(read.identity.has_value()) << missing;
        EXPECT_FALSE(macos::fileIdentityAt(missing).has_value()) << missing;
    }
    // A folder opens but does not read: it is there, so it has an identity.
    const macos::WholeFile folder = macos::readWholeFile(dir.path());
    EXPECT_TRUE(folder.failed);
    EXPECT_TRUE(folder.identity.has_value());
    EXPECT_TRUE(folder.content.empty());
}

}  // namespace
