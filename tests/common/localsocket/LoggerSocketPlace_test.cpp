// Where an installation's logger process listens: one place per
// installation, in the user's own folder, always short enough for a socket.
#include "common/localsocket/LoggerSocketPlace.h"
#include "macos/PrivateFolder.h"

#include "support/LocalSocketPeer.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using common::LoggerSocketPlace;

TEST(LoggerSocketPlace, EveryInstallationHasItsOwnPlaceInTheUsersFolder) {
    testsupport::TempDir root;
    testsupport::ScopedSystemFolders folders(root.path());
    const std::string folder = macos::userTemporaryFolder();
    ASSERT_FALSE(folder.empty());
    const std::string deep = "/opt/" + std::string(120, 'k') + "/Solvane";

    const auto place = LoggerSocketPlace::of("/opt/a/Solvane Support");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->socket, folder + "/%2Fopt%2Fa%2FSolvane Support");
    EXPECT_EQ(place->handOver, place->socket + ".handover");
    EXPECT_EQ(LoggerSocketPlace::of("/opt/a/Solvane Support/")->socket, place->socket);

    // Folders of the same name, a name that holds what an escape looks like,
    // and paths too long for a socket address: all apart.
    std::set<std::string> sockets;
    for (const std::string& installation :
         {std::string("/opt/a/Solvane Support"), std::string("/opt/b/Solvane Support"), std::string("/opt/a%2Fb"),
          std::string("/opt/a/b"), deep, deep + "2"}) {
        const auto other = LoggerSocketPlace::of(installation);
        ASSERT_TRUE(other) << installation;
        EXPECT_LE(other->socket.size(), LoggerSocketPlace::kMaxSocketPath) << installation;
        EXPECT_EQ(other->socket.rfind(folder + "/", 0), 0u) << installation;
        sockets.insert(other->socket);
    }
    EXPECT_EQ(sockets.size(), 6u);
    EXPECT_EQ(LoggerSocketPlace::of(deep)->socket.size(), folder.size() + 1 + 32);
}

TEST(LoggerSocketPlace, NoneWhenTheUsersFolderIsTooLongEvenForADigest) {
    testsupport::TempDir root;
    testsupport::ScopedSystemFolders folders(root.file(std::string(90, 'f')));
    std::string problem;
    EXPECT_FALSE(LoggerSocketPlace::of("/opt/Solvane", &problem));
    EXPECT_NE(problem.find("is too long for a socket address"), std::string::npos) << problem;
}

// Once a role of the installation has asked for the place, another user
// can neither take the name before the logger process does nor reach the
// logger process once it listens.
TEST(LoggerSocketPlace, AnotherUserCanNeitherListenThereNorConnect) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    testsupport::TempDir root;
    testsupport::ScopedSystemFolders folders(root.path());
    testsupport::openPathForOtherUsers(root.path());
    const auto place = LoggerSocketPlace::of("/opt/Solvane");
    ASSERT_TRUE(place);
    const std::string peer = std::string(QUILLON_PEERS_DIR) + "/local_socket_peer.py";
    {
        testsupport::Subprocess squatter(testsupport::asOtherUser({"/usr/bin/python3", peer, "listen", place->socket}),
                                         {}, true);
        EXPECT_TRUE(squatter.readLineStartingWith("refused EACCES", std::chrono::seconds(10)));
    }
    testsupport::SocketPeer logger({"listen", place->socket});
    ASSERT_TRUE(logger.next("listening"));
    testsupport::SocketPeer stranger({"connect", place->socket, "--uid", std::to_string(testsupport::kOtherUserId)});
    EXPECT_TRUE(stranger.next("refused EACCES"));
    EXPECT_FALSE(logger.next("accepted", std::chrono::milliseconds(300)));
}

}  // namespace
