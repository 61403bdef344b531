/*
 * Exercises the application handler and its helpers against a temporary folder, with fakes for the
 * clock, the user database and the authorization service. The removal tests build real folder
 * trees, run the removal and look at what is left on disk. The handler tests go through a fixture
 * that starts a handler from a made-up command line; handlers made in one test share the install
 * folder, so parameters stored by one are read by the next. Where log lines are checked, the
 * capture is stopped before its messages are read.
 */
#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/handler/ApplicationHandler.h"
#include "common/handler/InstallationRemoval.h"
#include "common/handler/NetworkPollTask.h"
#include "common/params/CommandLineArgs.h"
#include "common/params/Params.h"

#include "support/ManualClock.h"
#include "support/RecordingSink.h"
#include "support/macos/FakeUserDatabase.h"
#include "support/macos/ScopedInstall.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"
#include "support/macos/ScriptedAuthorization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace common {
namespace {

namespace fs = std::filesystem;

// An empty name is not refused: it gives the bare dash.
TEST(CommandLineArgs, ParameterStringIsDashAndName) {
    EXPECT_EQ(CommandLineArgs::getParamString("HostId"), "-HostId");
    EXPECT_EQ(CommandLineArgs::getParamString(""), "-");
}

TEST(NetworkPollTask, ReportsPollsOfTwoSecondsOrMore) {
    // The limit is two full seconds, whatever the message says, and the number in brackets is cut
    // to whole seconds: 1999 ms is silent, 2500 ms reports 2 and 3100 ms reports 3.
    const struct {
        std::chrono::milliseconds took;
        const char* warning;  // nullptr: none
    } cases[] = {
        {std::chrono::milliseconds(1500), nullptr},
        {std::chrono::milliseconds(1999), nullptr},
        {std::chrono::milliseconds(2000), "foundation poll event loop runs more than one second (2)."},
        {std::chrono::milliseconds(2500), "foundation poll event loop runs more than one second (2)."},
        {std::chrono::milliseconds(3100), "foundation poll event loop runs more than one second (3)."},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture capture;
        auto clock = std::make_shared<testsupport::ManualClock>();
        int polls = 0;
        const handler::NetworkPollTask task(
            [&] {
                // Time moves only inside the poll, so the duration the task measures is exactly
                // c.took and no real waiting is needed.
                ++polls;
                clock->advance(c.took);
            },
            clock, ILogger::create("ApplicationHandler"));
        // Starting from false shows that the task itself asks to be run again, after slow polls as
        // well as quick ones.
        bool reschedule = false;
        task(reschedule, 1);
        capture.stop();
        EXPECT_EQ(polls, 1);
        EXPECT_TRUE(reschedule);
        const auto messages = capture.sink().messages();
        if (c.warning == nullptr) {
            EXPECT_TRUE(messages.empty()) << c.took.count();
        } else {
            // This has to be an ASSERT: front() on an empty vector is undefined.
            ASSERT_EQ(messages.size(), 1u) << c.took.count();
            EXPECT_EQ(messages.front(), c.warning);
        }
    }
}

// An installation's folder goes whole, with everything the installation put
// or made there; one that holds far more (a user's Downloads) keeps what is
// not the installation's, and only the installation's items go.
TEST(InstallationRemoval, AFolderGoesWholeUnlessItHoldsMoreThanAnInstallation) {
    const auto logger = ILogger::create("ApplicationHandler");
    testsupport::TempDir dir;
    const std::string home = dir.path() + "/home/alice";
    auto users = std::make_shared<testsupport::FakeUserDatabase>();
    // The fake database makes this path a user's home, which is what turns its Downloads into a
    // user's folder. Without the entry it would be a folder like any other.
    users->users = {{"alice", 1000, home}};
    testsupport::ScopedInstall<macos::IUserDatabase> installed(users);
    // Both folders get the same contents, so the different outcome comes from where the folder
    // lies and not from what is in it.
    for (const std::string& folder : {dir.path() + "/apps/Tool", home + "/Downloads"}) {
        const bool whole = folder == dir.path() + "/apps/Tool";
        const std::string relative = fs::relative(folder, dir.path()).string();
        dir.write(relative + "/X.app/Contents/MacOS/X", "");
        dir.write(relative + "/appdata/X.log", "");
        dir.write(relative + "/params.json", "{}");
        // This file is not among the items passed below. It goes with apps/Tool as a whole, but
        // stays in Downloads, where only listed items are removed.
        dir.write(relative + "/window.json", "a resource of the program");
        dir.write(relative + "/var/tmp/Solvane Remote Support - a1b2c3/params.json", "{\"Salt\":\"s\"}");
        dir.write(relative + "/holiday.jpg", "not ours");
        fs::create_directories(folder + "/other folder");
        // A link among the items goes, not what it points to.
        dir.write("elsewhere/kept.txt", "");
        fs::create_symlink(dir.path() + "/elsewhere", folder + "/link");
        // Besides ordinary items the list holds a link, a path that does not exist and a folder
        // outside the installation. The missing one must not stop the rest, and the outside one
        // must survive although it is named outright.
        handler::removeInstallation({{folder},
                                     {folder + "/X.app", folder + "/appdata", folder + "/params.json",
                                      folder + "/var/tmp/Solvane Remote Support - a1b2c3", folder + "/link",
                                      folder + "/missing", dir.path() + "/elsewhere"}},
                                    *logger);
        EXPECT_TRUE(fs::exists(dir.path() + "/elsewhere/kept.txt")) << folder;
        EXPECT_EQ(fs::exists(folder), !whole) << folder;
        if (!whole) {
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(folder)) {
                left.push_back(entry.path().filename().string());
            }
            // A directory iterator gives entries in no fixed order, so they are sorted before the
            // comparison.
            std::sort(left.begin(), left.end());
            // "var" was not listed itself, only the folder two levels below it, yet it is gone
            // too: parents left empty by the removal of an item go with it.
            EXPECT_EQ(left, (std::vector<std::string>{"holiday.jpg", "other folder", "window.json"})) << folder;
        }
        // The link's target is cleared so that the second round starts from its own copy.
        fs::remove_all(dir.path() + "/elsewhere");
    }
}

// The role's log sink goes on writing its file in "appdata" while the
// installation is removed, and opens it anew for every line: a file made in a
// folder while that folder is removed must not keep it, nor the installation's
// folder, in place.
TEST(InstallationRemoval, AFileWrittenIntoAnItemWhileItGoesDoesNotKeepIt) {
    const auto logger = ILogger::create("ApplicationHandler");
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/install";
    // A hundred files give the removal enough to do that the writer is likely to create its file
    // in the middle of it.
    for (int i = 0; i < 100; ++i) {
        dir.write("install/appdata/CrashReportDB/report-" + std::to_string(i), "");
    }
    std::atomic<bool> done{false};
    std::atomic<int> lines{0};
    std::thread sink([&] {
        const std::string log = folder + "/appdata/role.log";
        while (!done) {
            // O_CREAT brings back a deleted file but not a deleted folder. Once "appdata" is gone
            // each open fails, and the thread only spins until it is told to stop.
            const int file = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0) {
                ::close(file);
                ++lines;
            }
        }
    });
    // Waiting for the first successful open makes sure the writer is already at work when the
    // removal begins.
    while (lines == 0) {
        std::this_thread::yield();
    }
    // With no items listed, the folder can only disappear by being removed whole.
    handler::removeInstallation({{folder}, {}}, *logger);
    // The flag has to be set before the join, as the thread has no other way out of its loop.
    done = true;
    sink.join();
    // Looked at only after the join, when no writer is left that could still change the answer.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(InstallationRemoval, NothingGoesFromTheRootOrARelativeFolder) {
    testsupport::TempDir dir;
    const std::string item = dir.write("item", "");
    const auto logger = ILogger::create("ApplicationHandler");
    // The item is an absolute path, so it does lie below "/": in that round only the refusal of
    // the folder itself keeps it. The relative folder is refused in the same way, whatever the
    // working directory is.
    for (const char* folder : {"/", "relative/folder"}) {
        handler::removeInstallation({{folder}, {item}}, *logger);
        EXPECT_TRUE(fs::exists(item)) << folder;
    }
}

// refusalToRemoveFolder answers with a text, and an empty one means the folder may go.
TEST(InstallationRemoval, FoldersOfTheSystemAndOfUsersAreNeverRemoved) {
    testsupport::TempDir dir;
    const std::string home = dir.path() + "/home/alice";
    fs::create_directories(home + "/Downloads");
    auto users = std::make_shared<testsupport::FakeUserDatabase>();
    users->users = {{"alice", 1000, home}};
    testsupport::ScopedInstall<macos::IUserDatabase> installed(users);
    // The answer follows from the path: Desktop and apps/Tool are never created here, yet one is
    // refused and the other is not. A trailing slash changes nothing. A folder of its own inside a
    // home may go, while the home, what lies above it and its Downloads and Desktop may not.
    const struct {
        std::string folder;
        bool refused;
    } cases[] = {
        {dir.path() + "/apps/Tool", false},
        {dir.path() + "/apps/Tool/", false},
        {home + "/Tool", false},
        {"/", true},
        {"relative/folder", true},
        {"/usr/local", true},
        {"/tmp", true},
        {"/Applications", true},
        {home, true},
        {dir.path() + "/home", true},  // above a home folder
        {home + "/Downloads", true},
        {home + "/Desktop/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handler::refusalToRemoveFolder(c.folder).empty(), !c.refused) << c.folder;
    }
}

// A handler for an installation in a temporary folder: its parameter files
// land there, and the stand-ins' machine is the one the folder describes.
class HandlerTest : public testing::Test {
protected:
    // Members are initialised in the order of their declaration, and each one here needs the one
    // before: the folder holds the executable, and the executable's path is what _main installs.
    // Reordering the fields would break this.
    HandlerTest() : _executable(_dir.write("install/exe", "")), _main(_executable) {}

    // Builds argv as a real start would have it, with the executable's path first. The pointers
    // lead into _storage, and the next call replaces both vectors, so an argv handed out earlier
    // is valid only until then.
    std::unique_ptr<ApplicationHandler> make(std::vector<std::string> arguments,
                                             helper::ApplicationType type = helper::ApplicationType::Attended) {
        arguments.insert(arguments.begin(), _executable);
        _storage = std::move(arguments);
        _argv.clear();
        for (auto& argument : _storage) {
            _argv.push_back(argument.data());
        }
        // The closing null follows the C convention for argv and is not counted in the argc passed
        // below, which comes from _storage.
        _argv.push_back(nullptr);
        return std::make_unique<ApplicationHandler>(static_cast<int>(_storage.size()), _argv.data(), type);
    }

    testsupport::TempDir _dir;
    std::string _executable;
    testsupport::ScopedMainExecutable _main;
    std::vector<std::string> _storage;
    std::vector<char*> _argv;
};

TEST_F(HandlerTest, RoleNamesParameterFilesAndLabels) {
    // The handler starts as the attended type, and "-regsvc" alone makes it the service role. The
    // id given here is stored, and the second handler below relies on it.
    auto attended = make({"-regsvc", "-InstallationId", "inst123456"});
    EXPECT_EQ(attended->roleName(), "SecondaryService");
    EXPECT_TRUE(attended->isServiceMode());
    EXPECT_EQ(attended->getUId(helper::ApplicationType::Attended), "attended");
    EXPECT_TRUE(fs::exists(_dir.file("install/params.json")));
    attended.reset();

    // No installation id is passed this time, yet getUId returns "inst123456", read back from the
    // install folder. "-Offline 1" with a company id turns the Unattended start into
    // CustomerAttendedApp, while the session type and the parameter file's name stay those of
    // Unattended.
    auto daemon = make({"-Offline", "1", "-CompanyId", "C1"}, helper::ApplicationType::Unattended);
    EXPECT_EQ(daemon->roleName(), "CustomerAttendedApp");
    EXPECT_EQ(daemon->applicationType(), helper::ApplicationType::CustomerAttendedApp);
    EXPECT_FALSE(daemon->isServiceMode());
    EXPECT_EQ(daemon->getUId(helper::ApplicationType::Unattended), "inst123456");
    EXPECT_EQ(daemon->params().getValue("SessionType", ""), "Unattended");
    EXPECT_TRUE(fs::exists(_dir.file("install/unattended.json")));
    // Its logger process reads "unattended.json" too.
    EXPECT_EQ(daemon->constructLoggerProcessParameters().at(1), L"Unattended");
}

// The agent that relaunches itself as the daemon ends after the daemon has
// started and stored "Service" in the parameter file they share: the agent
// still knows itself for what it started as, and leaves the daemon alone.
TEST_F(HandlerTest, WhatTheDaemonStoresInTheSharedFileLeavesTheAgentAnAgent) {
    // The agent must be built before the daemon stores anything, since the mode is settled from
    // what a handler finds at its start.
    auto agent = make({"-RegisteredProcess", "-InstallationId", "inst123456"});
    auto daemon = make({"-RegisteredProcess", "-Service"});
    EXPECT_TRUE(daemon->isServiceMode());
    daemon->params().persistArguments({"Service"});
    // This shows that the agent's parameters do see the new value, so the false below is not
    // merely the result of a stale read.
    ASSERT_EQ(agent->params().getValue("Service", ""), "1") << "the agent reads the file as it is";
    EXPECT_FALSE(agent->isServiceMode());
    EXPECT_TRUE(make({"-RegisteredProcess"})->isServiceMode()) << "a later start takes what the file says";
}

// The logger process's command line, which every local user reads, carries
// the identity options (empty ones too) but never the host id: that waits for
// it in the hand-over file beside its socket, which only our user may read.
TEST_F(HandlerTest, LoggerProcessGetsTheIdentityOptionsAndTheHostIdOnlyInTheHandOver) {
    // Points the system folders into the temporary one, so the test leaves the machine's own
    // alone.
    testsupport::ScopedSystemFolders folders(_dir.file("system"));
    auto handler = make({"-DeviceId", "D7", "-LogLevel", "1", "-HostId", "H-7"});
    const auto arguments = handler->constructLoggerProcessParameters();
    // Eight entries are four pairs of option and value; "-HostId" was given above and is missing
    // from them.
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[0], L"-SessionType");
    // The attended service's own parameters have no session type: the logger
    // process needs "Attended" to read the service's parameter file.
    EXPECT_EQ(arguments[1], L"Attended");
    EXPECT_EQ(arguments[2], L"-InstallationId");
    // No installation id was passed, so one of ten characters was generated, and only its length
    // can be checked.
    EXPECT_EQ(arguments[3].size(), 10u);
    EXPECT_EQ(arguments[4], L"-DeviceId");
    EXPECT_EQ(arguments[5], L"D7");
    EXPECT_EQ(arguments[6], L"-LogLevel");
    EXPECT_EQ(arguments[7], L"1");

    handler->startLoggerProcess(nullptr);
    // The place is worked out from the install folder alone, so the test finds the same hand-over
    // file as the handler without being told its path.
    const auto place = LoggerSocketPlace::of(_dir.file("install"));
    ASSERT_TRUE(place);
    EXPECT_EQ(testsupport::readFile(place->handOver), "{\"HostId\":\"H-7\"}\n");
    // The comparison is exact: any further bit, such as read access for the group, fails it.
    EXPECT_EQ(fs::status(place->handOver).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HandlerTest, InstallationIdGivenAtFirstStartIsKept) {
    auto handler = make({"-InstallationId", "given12345"});
    EXPECT_EQ(handler->params().getValue("InstallationId", ""), "given12345");
    // The id is looked for in the file too, as the value in memory could come from the command
    // line alone.
    EXPECT_NE(testsupport::readFile(_dir.file("install/mandatory.json")).find("\"InstallationId\": \"given12345\""),
              std::string::npos);
}

// A parameter file stores a text of digits as a number; an identity given that
// way is still the installation's own on every later start.
TEST_F(HandlerTest, AnIdentityOfDigitsSurvivesTheParameterFiles) {
    // The first handler is destroyed at once, so the second can know the id only from the files.
    // It is given no arguments at all.
    make({"-InstallationId", "1234567890"}).reset();
    testsupport::LogCapture capture;
    auto handler = make({});
    capture.stop();
    EXPECT_EQ(handler->params().getValue("InstallationId", ""), "1234567890");
    // An id read back in the wrong type would be reported as damaged, so the second start's log
    // must not contain that word.
    for (const std::string& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
    }
}

TEST_F(HandlerTest, ElevatedRestartStatusesBecomeRegistrationResults) {
    using Result = ApplicationHandler::RegistrationResult;
    // Every status but success ends as ElevationDeclined, including a tool that could not be
    // executed, which is no decision of the user. That last status has no text, so its line ends
    // after "msg: ".
    const struct {
        macos::OSStatus status;
        Result result;
        const char* line;
    } cases[] = {
        {macos::authorization::kSuccess, Result::RestartWithPrivileges,
         "Elevated daemon registering process succesfully started"},
        {macos::authorization::kDenied, Result::ElevationDeclined,
         "sudo failed: -60005, msg: The authorization was denied."},
        {macos::authorization::kCanceled, Result::ElevationDeclined,
         "sudo failed: -60006, msg: The authorization was canceled by the user."},
        {macos::authorization::kToolExecuteFailure, Result::ElevationDeclined, "sudo failed: -60031, msg: "},
    };
    auto handler = make({});
    for (const auto& c : cases) {
        auto authorization = std::make_shared<testsupport::ScriptedAuthorization>();
        authorization->executeStatus = c.status;
        // Installed anew in each round, so that the one handler meets a fresh authorization with
        // its own status and an empty record.
        testsupport::ScopedInstall<macos::IAuthorizationServices> installed(authorization);
        testsupport::LogCapture capture;
        EXPECT_EQ(handler->executeDaemonWithPrivilegesToRegisterItself(), c.result);
        capture.stop();
        // The path is compared in canonical form because a temporary folder can be reached through
        // a link, as /tmp is on macOS.
        EXPECT_EQ(authorization->recorded.executedTool, fs::canonical(_executable).string());
        EXPECT_EQ(authorization->recorded.executedArguments, std::vector<std::string>{"-regsvc"});
        const auto messages = capture.sink().messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.line), messages.end()) << c.line;
    }
}

TEST_F(HandlerTest, SessionChangesAreLoggedByName) {
    auto handler = make({});
    testsupport::LogCapture capture;
    // The value 9 is cast in to stand outside the named changes: it must still give one line with
    // a readable name.
    handler->handleSessionChangeEvent(
        std::make_shared<events::LogonSessionChangeEvent>(static_cast<events::LogonSessionChangeType>(9)));
    capture.stop();
    EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{"handleSessionChangeEvent: Unknown"});
}

}  // namespace
}  // namespace common
