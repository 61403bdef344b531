/*
 * Checks how the user database lists local users from a passwd file, which of them it marks
 * hidden, and how it looks up one user by id. The listing tests write their own etc/passwd, and in
 * one case etc/login.defs, into a temporary directory and make that the system root while a
 * ScopedSystemRoot lives, so the results don't depend on the machine's accounts. The last test
 * sets no root and asks for the account that runs the process.
 */
#include "macos/UserDatabase.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(UserDatabase, LocalUsersComeInFileOrderWithSystemAccountsHidden) {
    testsupport::TempDir root;
    root.write("etc/passwd",
               "root:x:0:0:root:/root:/bin/bash\n"
               "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
               "zoe:x:1001:1001:Zoe:/home/zoe:/bin/zsh\n"
               "svc:x:1500:1500::/srv/svc:/bin/false\n"
               "adam:x:1000:1000:Adam:/home/adam:/bin/bash\n"
               "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
               "big:x:2500:2500::/home/big:/bin/sh\n");
    // The range 1000 to 2000 hides root and daemon below it and nobody and big (2500) above it.
    // The comment line and the mixed tabs and blanks must not upset the reading of the two values.
    root.write("etc/login.defs", "# comment\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t 2000\n");
    testsupport::ScopedSystemRoot scoped(root.path());

    const auto users = macos::IUserDatabase::create()->localUsers();
    std::vector<std::string> visible;
    std::vector<std::string> all;
    for (const auto& user : users) {
        all.push_back(user.posixName);
        if (!user.hidden) {
            visible.push_back(user.posixName);
        }
    }
    EXPECT_EQ(all, (std::vector<std::string>{"root", "daemon", "zoe", "svc", "adam", "nobody", "big"}));
    // svc is hidden although 1500 lies within the range; its entry differs from the visible ones
    // in its /bin/false shell. Hidden users stay in the full list, so a caller has to look at the
    // flag.
    EXPECT_EQ(visible, (std::vector<std::string>{"zoe", "adam"}));
    EXPECT_EQ(users[2].uid, 1001u);
    EXPECT_EQ(users[2].homeFolder, "/home/zoe");
}

// An entry longer than the first buffer is read with more room; one beyond
// any sensible size is passed over; the users after them are still listed.
TEST(UserDatabase, LongEntriesHideNoLaterUser) {
    testsupport::TempDir root;
    root.write("etc/passwd", "root:x:0:0:root:/root:/bin/bash\n"
                             "long:x:1001:1001:" + std::string(20000, 'G') + ":/home/long:/bin/bash\n"
                             "huge:x:1002:1002:" + std::string(2 << 20, 'H') + ":/home/huge:/bin/bash\n"
                             "ada:x:1000:1000:Ada:/home/ada:/bin/bash\n");
    testsupport::ScopedSystemRoot scoped(root.path());
    std::vector<std::string> names;
    for (const auto& user : macos::IUserDatabase::create()->localUsers()) {
        names.push_back(user.posixName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"root", "long", "ada"}));
}

TEST(UserDatabase, MissingFilesGiveNoUsersAndDefaultRange) {
    testsupport::TempDir root;
    {
        // The inner scope ends the first root before the same directory, now with a passwd file,
        // becomes the root again.
        testsupport::ScopedSystemRoot scoped(root.path());
        EXPECT_TRUE(macos::IUserDatabase::create()->localUsers().empty());
    }
    root.write("etc/passwd", "anna:x:1000:1000::/home/anna:/bin/bash\nbob:x:60001:60001::/home/bob:/bin/bash\n");
    testsupport::ScopedSystemRoot scoped(root.path());
    const auto users = macos::IUserDatabase::create()->localUsers();
    ASSERT_EQ(users.size(), 2u);
    // With no login.defs the built-in range applies: it takes in 1000 and ends before 60001.
    EXPECT_FALSE(users[0].hidden);
    EXPECT_TRUE(users[1].hidden);
}

TEST(UserDatabase, FindsThisProcessUser) {
    const auto user = macos::IUserDatabase::create()->userById(::getuid());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid, ::getuid());
    EXPECT_FALSE(user->homeFolder.empty());
    // An id that fits 32 bits but is expected to have no account gives an empty result.
    EXPECT_FALSE(macos::IUserDatabase::create()->userById(3999999999u));
}

}  // namespace
