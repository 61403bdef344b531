// The user behind a local socket, and the user's own private folder.
#include "macos/PeerCredentials.h"
#include "macos/PrivateFolder.h"
#include "macos/SystemFolders.h"

#include "support/OtherUser.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace macos {
namespace {

// Reads the mode of the path itself, as lstat does not follow links. A path that cannot be read
// gives 0, which never equals the 0700 expected below.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(PeerCredentials, TellsTheUserOfAConnectedPeerAndNothingForAnythingElse) {
    const auto credentials = IPeerCredentials::create();
    EXPECT_EQ(credentials->ownUserId(), ::geteuid());
    // This process holds both ends, so the peer's user has to be our own effective user.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(credentials->peerUserId(pair[0]), ::geteuid());
    const int unconnected = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int file = ::open("/dev/null", O_RDONLY);
    // A socket without a peer, a descriptor that is no socket and an invalid number each give an
    // empty result. A plain 0 would not do, since that is root's user id.
    for (const int descriptor : {unconnected, file, -1}) {
        EXPECT_FALSE(credentials->peerUserId(descriptor)) << descriptor;
    }
    for (const int descriptor : {pair[0], pair[1], unconnected, file}) {
        ::close(descriptor);
    }
}

TEST(PrivateFolder, TheUsersTemporaryFolderIsItsOwnOnlyAndNeverAnotherUsers) {
    testsupport::TempDir root;
    testsupport::ScopedSystemFolders folders(root.path());
    // Root's folder lies under another prefix than everyone else's. The name ends in the effective
    // user id: for user 1000 it is "quillon-1000".
    const std::string base = (::geteuid() == 0 ? runtimeFilesPrefix() : temporaryFilesPrefix());
    const std::string expected = base + "quillon-" + std::to_string(::geteuid());

    std::string problem;
    EXPECT_EQ(userTemporaryFolder(&problem), expected) << problem;
    EXPECT_EQ(modeOf(expected), 0700u);
    // Opened by someone since: closed again.
    ASSERT_EQ(::chmod(expected.c_str(), 0777), 0);
    EXPECT_EQ(userTemporaryFolder(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    // The checks above have run for every user by now; those below, the link included, run for
    // root alone.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the folder to another user";
    }
    // Taken by another user, or a link to a folder of ours: never used.
    ASSERT_EQ(::chown(expected.c_str(), testsupport::kOtherUserId, testsupport::kOtherUserId), 0);
    EXPECT_EQ(userTemporaryFolder(&problem), "");
    EXPECT_NE(problem.find("is not a folder of this user"), std::string::npos) << problem;
    // The path has to be free before a link can take its place, and rmdir succeeds only on an
    // empty folder.
    ASSERT_EQ(::rmdir(expected.c_str()), 0);
    // The link's target does belong to this user, so a check that followed the link would accept
    // it. The refusal has to come from looking at the path itself.
    ASSERT_EQ(::symlink(root.path().c_str(), expected.c_str()), 0);
    EXPECT_EQ(userTemporaryFolder(&problem), "");
    EXPECT_NE(problem.find("is not a folder of this user"), std::string::npos) << problem;
}

}  // namespace
}  // namespace macos
