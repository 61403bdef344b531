// Where an installation's logger process listens: one place per
// installation, in the user's own folder, always short enough for a socket.
#include "common/localsocket/LoggerSocketPlace.h"
#include "macos/PrivateFolder.h"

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

}  // namespace
