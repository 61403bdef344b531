#include "macos/FileIdentity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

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

// A lock file is trusted only while the file its holder opened is still the
// one at the path: a link put in its place is another file, even a link to it.
TEST(FileIdentity, AnOpenFileIsAtItsPathUntilRemovedOrReplaced) {
    testsupport::TempDir dir;
    const std::string path = dir.file("file");
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"untouched", [] {}},
        {"hard link to it in its place",
         [&] {
             ASSERT_EQ(::link(path.c_str(), dir.file("other").c_str()), 0);
             ASSERT_EQ(std::rename(dir.file("other").c_str(), path.c_str()), 0);
         }},
        {"removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }},
        {"replaced", [&] { ASSERT_EQ(std::rename(dir.write("other", "x").c_str(), path.c_str()), 0); }},
        {"symbolic link to it in its place",
         [&] {
             ASSERT_EQ(::rename(path.c_str(), dir.file("moved").c_str()), 0);
             ASSERT_EQ(::symlink(dir.file("moved").c_str(), path.c_str()), 0);
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ::unlink(path.c_str());
        dir.write("file", "x");
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        cases[i].second();
        EXPECT_EQ(macos::isFileAtPath(descriptor, path), i < 2) << cases[i].first;
        ::close(descriptor);
    }
    // The link followed is the open file; the link itself is not.
    const auto open = macos::fileIdentityAt(path);
    const auto entry = macos::entryIdentityAt(path);
    ASSERT_TRUE(open && entry);
    EXPECT_TRUE(open->isSameFileAs(*macos::fileIdentityAt(dir.file("moved"))));
    EXPECT_FALSE(entry->isSameFileAs(*open));
    EXPECT_FALSE(macos::isFileAtPath(-1, path));
    EXPECT_FALSE(macos::entryIdentityAt(dir.file("missing")).has_value());
}

}  // namespace
