#include "common/util/Privileges.h"

#include "support/macos/ScopedInstall.h"
#include "support/macos/ScriptedAuthorization.h"

#include <gtest/gtest.h>

namespace common::util {
namespace {

namespace auth = macos::authorization;
using testsupport::ScriptedAuthorization;

// The service must be declared before the installation, which is initialised from it. A new
// fixture for each case starts with an empty record.
struct Fixture {
    std::shared_ptr<ScriptedAuthorization> services = std::make_shared<ScriptedAuthorization>();
    testsupport::ScopedInstall<macos::IAuthorizationServices> installed{services};
};

// Turns each item into "name=value", so that whole item sets can be compared as lists of text.
std::vector<std::string> names(const macos::AuthorizationItemSet& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        result.push_back(item.name + "=" + item.value);
    }
    return result;
}

TEST(ExecuteWithPrivileges, EnvironmentAndInteractionFollowTheGivenCredentials) {
    // Without a user name the password is ignored and interaction is allowed, so that the system
    // can ask for credentials. With a user name, interaction is off and the given credentials go
    // in the environment.
    const struct {
        const char* user;
        const char* password;
        std::vector<std::string> environment;
        std::uint32_t flags;
    } cases[] = {
        {nullptr, nullptr, {}, auth::kFlagExtendRights | auth::kFlagInteractionAllowed},
        {nullptr, "ignored", {}, auth::kFlagExtendRights | auth::kFlagInteractionAllowed},
        {"admin", nullptr, {"username=admin"}, auth::kFlagExtendRights},
        {"admin", "secret", {"username=admin", "password=secret"}, auth::kFlagExtendRights},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        // The list holds only the arguments, without the tool's own name in front, and ends with a
        // null pointer.
        char arg0[] = "-regsvc";
        char* arguments[] = {arg0, nullptr};
        FILE* pipe = nullptr;
        EXPECT_EQ(executeWithPrivileges(c.user, c.password, "/Apps/tool", arguments, &pipe), auth::kSuccess);
        const auto& recorded = fixture.services->recorded;
        // The authorization is created without rights; the right is requested in the copy step,
        // where its value names the tool to run.
        EXPECT_TRUE(recorded.createRights.empty());
        EXPECT_EQ(names(recorded.createEnvironment), c.environment);
        EXPECT_EQ(recorded.createFlags, auth::kFlagDefaults);
        EXPECT_EQ(names(recorded.copiedRights), (std::vector<std::string>{"system.privilege.admin=/Apps/tool"}));
        EXPECT_EQ(names(recorded.copyEnvironment), c.environment);
        EXPECT_EQ(recorded.copyFlags, c.flags);
        EXPECT_EQ(recorded.executedTool, "/Apps/tool");
        EXPECT_EQ(recorded.executedArguments, (std::vector<std::string>{"-regsvc"}));
        EXPECT_TRUE(recorded.pipeRequested);
        EXPECT_TRUE(recorded.freed);
        // Freed with the flag that destroys the rights, so the right obtained here does not
        // outlive the call.
        EXPECT_EQ(recorded.freeFlags, auth::kFlagDestroyRights);
    }
}

TEST(ExecuteWithPrivileges, ReturnsTheStatusOfTheStepThatFailed) {
    {
        Fixture fixture;
        fixture.services->createStatus = -60008;
        EXPECT_EQ(executeWithPrivileges(nullptr, nullptr, "/t", nullptr), -60008);
        // No authorization came into being, so the later steps are skipped and there is nothing to
        // free.
        EXPECT_FALSE(fixture.services->recorded.copied);
        EXPECT_FALSE(fixture.services->recorded.freed);
    }
    for (const macos::OSStatus status : {auth::kDenied, auth::kCanceled}) {
        Fixture fixture;
        fixture.services->copyStatus = status;
        EXPECT_EQ(executeWithPrivileges(nullptr, nullptr, "/t", nullptr), status);
        // A refusal or a cancel ends the call before the tool runs, but the authorization already
        // exists and must be freed.
        EXPECT_FALSE(fixture.services->recorded.executed);
        EXPECT_TRUE(fixture.services->recorded.freed);
    }
    {
        Fixture fixture;
        fixture.services->executeStatus = auth::kToolExecuteFailure;
        EXPECT_EQ(executeWithPrivileges(nullptr, nullptr, "/t", nullptr), auth::kToolExecuteFailure);
        // Null arguments reach the service as an empty list, and without a pipe parameter none is
        // requested.
        EXPECT_TRUE(fixture.services->recorded.executedArguments.empty());
        EXPECT_FALSE(fixture.services->recorded.pipeRequested);
        EXPECT_TRUE(fixture.services->recorded.freed);
    }
    Fixture fixture;
    // A null tool is refused with no authorization left to free.
    EXPECT_EQ(executeWithPrivileges(nullptr, nullptr, nullptr, nullptr), auth::kInvalidPointer);
    EXPECT_FALSE(fixture.services->recorded.freed);
}

TEST(ExecuteWithPrivileges, AsRootRunsTheToolThroughTheRealStandIn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the stand-in grants administrator rights to root only";
    }
    char arg0[] = "-c";
    // Python prints one line, which comes back through the pipe and shows that the tool really
    // ran.
    char arg1[] = "print('elevated')";
    char* arguments[] = {arg0, arg1, nullptr};
    FILE* pipe = nullptr;
    ASSERT_EQ(executeWithPrivileges(nullptr, nullptr, "/usr/bin/python3", arguments, &pipe), auth::kSuccess);
    ASSERT_NE(pipe, nullptr);
    char line[32] = {};
    EXPECT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    EXPECT_STREQ(line, "elevated\n");
    // The pipe belongs to the caller, who has to close it.
    std::fclose(pipe);
}

}  // namespace
}  // namespace common::util
