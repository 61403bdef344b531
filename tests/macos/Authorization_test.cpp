/*
 * Takes authorization references through their life: created, given the admin right, used to start
 * a tool, and freed. The grant depends on the effective user, so the tests need root and skip
 * themselves without it; one becomes another user for a single call. Results are judged by status
 * codes and by what the tool printed or left on disk.
 */
#include "macos/Authorization.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace auth = macos::authorization;

const macos::AuthorizationItemSet kAdminRight = {{auth::kRightAdmin, "/usr/bin/tool", 0}};

TEST(Authorization, RootRunsTheToolDirectlyWithAPipe) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    const auto services = macos::IAuthorizationServices::create();
    macos::AuthorizationRef reference = 0;
    ASSERT_EQ(services->create({}, {}, auth::kFlagDefaults, &reference), auth::kSuccess);
    ASSERT_EQ(services->copyRights(reference, kAdminRight, {}, auth::kFlagExtendRights | auth::kFlagInteractionAllowed),
              auth::kSuccess);

    FILE* pipe = nullptr;
    // The tool prints its effective user id and then the line it read. The reply "0 hello"
    // therefore shows both that it ran as root and that the one pipe carries input and output.
    ASSERT_EQ(services->executeWithPrivileges(reference, "/usr/bin/python3", 0,
                                              {"-c", "import os; print(os.geteuid(), input())"}, &pipe),
              auth::kSuccess);
    ASSERT_NE(pipe, nullptr);
    std::fputs("hello\n", pipe);
    // Without the flush the line could stay in the stdio buffer, and the tool and fgets would wait
    // for each other. C also asks for a flush between writing to and reading from one stream.
    std::fflush(pipe);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    EXPECT_STREQ(line, "0 hello\n");
    std::fclose(pipe);
    EXPECT_EQ(services->free(reference, auth::kFlagDestroyRights), auth::kSuccess);
}

TEST(Authorization, OtherUsersAreDeniedAndRunNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to become another user for a moment";
    }
    testsupport::TempDir dir;
    const std::string marker = dir.file("ran");
    const auto services = macos::IAuthorizationServices::create();
    macos::AuthorizationRef reference = 0;
    ASSERT_EQ(services->create({}, {}, auth::kFlagDefaults, &reference), auth::kSuccess);
    // Only the effective id changes, so the process can return to root afterwards. The status is
    // kept in a variable and judged once root is back.
    ASSERT_EQ(::seteuid(65534), 0);
    const macos::OSStatus copied = services->copyRights(reference, kAdminRight, {{"username", "nobody", 0}},
                                                        auth::kFlagExtendRights);
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_EQ(copied, auth::kDenied);
    // The caller is root again here and is still denied, because the reference never received the
    // right.
    EXPECT_EQ(services->executeWithPrivileges(reference, "/usr/bin/touch", 0, {marker}, nullptr), auth::kDenied);
    EXPECT_EQ(services->free(reference, auth::kFlagDestroyRights), auth::kSuccess);
    EXPECT_EQ(services->free(reference, auth::kFlagDestroyRights), auth::kInvalidRef);
    EXPECT_EQ(services->executeWithPrivileges(reference, "/usr/bin/touch", 0, {marker}, nullptr), auth::kInvalidRef);
    // Either refused call would have created the marker had touch run.
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST(Authorization, ToolThatCannotStartFails) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    const auto services = macos::IAuthorizationServices::create();
    macos::AuthorizationRef reference = 0;
    ASSERT_EQ(services->create(kAdminRight, {}, auth::kFlagExtendRights, &reference), auth::kSuccess);
    EXPECT_EQ(services->executeWithPrivileges(reference, "/nonexistent/tool", 0, {}, nullptr),
              auth::kToolExecuteFailure);
    services->free(reference, auth::kFlagDestroyRights);
}

}  // namespace
