#include "common/process/ProcessMutex.h"

#include "macos/ProcessRunner.h"
#include "support/Subprocess.h"
#include "support/RecordingSink.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

constexpr std::chrono::seconds kWait{10};

class ProcessMutexTest : public testing::Test {
protected:
    ProcessMutexTest() : _folders(_dir.path()) {}

    // Our lock holder, a second instance in its own process.
    std::unique_ptr<testsupport::Subprocess> holder(const std::string& name, int mode) {
        return std::make_unique<testsupport::Subprocess>(
            std::vector<std::string>{std::string(QUILLON_BIN_DIR) + "/lock_holder", "pid", name, std::to_string(mode),
                                     _dir.file("tmp/"), _dir.file("run/")},
            std::vector<std::string>{}, true);
    }

    // util-linux flock holding the file's lock around a command that waits
    // for its input to end.
    std::unique_ptr<testsupport::Subprocess> flockRival(const std::string& path) {
        return std::make_unique<testsupport::Subprocess>(
            std::vector<std::string>{"/usr/bin/flock", "--exclusive", path, "/usr/bin/python3", "-c",
                                     "import sys; print('locked', flush=True); sys.stdin.read()"},
            std::vector<std::string>{}, true);
    }

    bool flockCanTake(const std::string& path) {
        return macos::IProcessRunner::create()->run("/usr/bin/flock", {"--nonblock", path, "/usr/bin/true"}).status == 0;
    }


    testsupport::TempDir _dir;
    testsupport::ScopedSystemFolders _folders;
};

TEST_F(ProcessMutexTest, PathDependsOnTheMode) {
    ProcessMutex user("Quillon", ProcessMutex::UserMode);
    ProcessMutex service("Quillon", ProcessMutex::ServiceMode);
    EXPECT_EQ(user.path(), _dir.file("tmp/Quillon.pid"));
    EXPECT_EQ(service.path(), _dir.file("run/QuillonService.pid"));
    // A name from the parameters names a file in the folder, never a path.
    EXPECT_EQ(ProcessMutex("../../etc/x", ProcessMutex::UserMode).path(), _dir.file("tmp/.._.._etc_x.pid"));
}

// A session or company id can be longer than a file name may be: the name is
// then replaced by its digest, which still tells names apart, so the lock is
// taken and guards.
TEST_F(ProcessMutexTest, NamesTooLongForAFileNameStillLock) {
    const std::string longName(300, 'S');
    const std::string otherLongName = std::string(299, 'S') + "T";
    for (const auto mode : {ProcessMutex::UserMode, ProcessMutex::ServiceMode}) {
        ProcessMutex first(longName, mode);
        const std::string name = first.path().substr(first.path().rfind('/') + 1);
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_NE(ProcessMutex(otherLongName, mode).path(), first.path());
        EXPECT_EQ(ProcessMutex(longName, mode).path(), first.path());
        // The longest name that still fits stays as it is.
        const std::string fitting(255 - (mode == ProcessMutex::ServiceMode ? 11 : 4), 'F');
        EXPECT_EQ(ProcessMutex(fitting, mode).path().find(fitting) != std::string::npos, true);

        ASSERT_EQ(first.createMutex(), ProcessMutex::kLocked) << first.path();
        auto second = holder(longName, mode);
        EXPECT_EQ(second->readLine(kWait), "1");
        second->closeInput();
        EXPECT_EQ(second->wait(kWait), 0);
    }
}

TEST_F(ProcessMutexTest, SecondProcessIsRefusedWhileTheFirstRunsAndSucceedsAfter) {
    testsupport::LogCapture capture;
    auto first = holder("Role", ProcessMutex::ServiceMode);
    ASSERT_EQ(first->readLine(kWait), "0");
    const std::string path = _dir.file("run/RoleService.pid");

    {
        ProcessMutex second("Role", ProcessMutex::ServiceMode);
        EXPECT_EQ(second.createMutex(), ProcessMutex::kHeldByAnother);
        EXPECT_EQ(second.openMutex(), ProcessMutex::kHeldByAnother);
    }
    // The refused instance leaves the first one's file and lock alone.
    EXPECT_TRUE(testsupport::fileExists(path));
    EXPECT_FALSE(flockCanTake(path));
    capture.stop();
    EXPECT_EQ(capture.sink().messages(),
              (std::vector<std::string>{"Create process mutex",
                                        "Could not lock PID file, another instance is already running.",
                                        "Open process mutex"}));

    first->closeInput();
    EXPECT_EQ(first->wait(kWait), 0);
    EXPECT_FALSE(testsupport::fileExists(path));

    ProcessMutex third("Role", ProcessMutex::ServiceMode);
    EXPECT_EQ(third.createMutex(), ProcessMutex::kLocked);
    EXPECT_FALSE(flockCanTake(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(ProcessMutexTest, FlockCommandAsRivalBlocksUntilItLetsGo) {
    const std::string path = _dir.file("tmp/Role.pid");
    auto rival = flockRival(path);
    ASSERT_EQ(rival->readLine(kWait), "locked");

    ProcessMutex refused("Role", ProcessMutex::UserMode);
    EXPECT_EQ(refused.createMutex(), ProcessMutex::kHeldByAnother);
    EXPECT_EQ(refused.openMutex(), ProcessMutex::kHeldByAnother);

    rival->closeInput();
    EXPECT_EQ(rival->wait(kWait), 0);
    ProcessMutex taken("Role", ProcessMutex::UserMode);
    EXPECT_EQ(taken.createMutex(), ProcessMutex::kLocked);
    EXPECT_FALSE(flockCanTake(path));
}

TEST_F(ProcessMutexTest, ProbeTellsMissingFreeAndHeldAndLeavesTheFileFree) {
    ProcessMutex probe("Probe", ProcessMutex::UserMode);
    EXPECT_EQ(probe.openMutex(), ProcessMutex::kNoFile);

    const std::string path = _dir.write("tmp/Probe.pid", "");
    EXPECT_EQ(probe.openMutex(), ProcessMutex::kFailed);
    EXPECT_TRUE(testsupport::fileExists(path));
    EXPECT_TRUE(flockCanTake(path));

    {
        ProcessMutex holderHere("Probe", ProcessMutex::UserMode);
        ASSERT_EQ(holderHere.createMutex(), ProcessMutex::kLocked);
        // flock locks belong to the open file: a probe in the same process is
        // refused just as another process would be.
        EXPECT_EQ(probe.openMutex(), ProcessMutex::kHeldByAnother);
    }
    EXPECT_FALSE(testsupport::fileExists(path));
}

TEST_F(ProcessMutexTest, FolderThatCannotHoldTheFileGivesFailure) {
    testsupport::LogCapture capture;
    macos::setRuntimeFilesPrefix(_dir.file("missing/"));
    ProcessMutex mutex("Role", ProcessMutex::ServiceMode);
    EXPECT_EQ(mutex.createMutex(), ProcessMutex::kFailed);
    capture.stop();
    EXPECT_TRUE(capture.sink().waitForMessage("Could not create PID file."));
}

TEST_F(ProcessMutexTest, LinkPlantedAtThePathIsNotFollowed) {
    const std::string target = _dir.write("elsewhere/victim", "keep");
    ASSERT_EQ(::symlink(target.c_str(), _dir.file("tmp/Role.pid").c_str()), 0);
    ProcessMutex mutex("Role", ProcessMutex::UserMode);
    EXPECT_EQ(mutex.createMutex(), ProcessMutex::kFailed);
    EXPECT_EQ(testsupport::readFile(target), "keep");
}

// Instances that start and stop all the time never hold the lock together:
// the file is removed only while its lock is still held, and a lock on a file
// that is no longer at the path is not taken for the lock.
TEST_F(ProcessMutexTest, InstancesStartingAndStoppingNeverOverlap) {
    std::vector<std::unique_ptr<testsupport::Subprocess>> instances;
    for (int i = 0; i < 4; ++i) {
        instances.push_back(std::make_unique<testsupport::Subprocess>(std::vector<std::string>{
            std::string(QUILLON_BIN_DIR) + "/lock_holder", "hammer", "Busy", _dir.file("tmp/"), _dir.file("inside"),
            "300"}));
    }
    for (auto& instance : instances) {
        EXPECT_EQ(instance->readLine(std::chrono::seconds(60)), "0");
        EXPECT_EQ(instance->wait(kWait), 0);
    }
}

}  // namespace
}  // namespace common
