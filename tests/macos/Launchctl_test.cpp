// Our launchctl program, driven as the program drives it: property lists in,
// real processes started and stopped, "list" output read back.
#include "macos/ProcessRunner.h"
#include "macos/PropertyList.h"

#include "support/LaunchRecord.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace {

using macos::PlistValue;

class Launchctl : public testing::Test {
protected:
    ~Launchctl() override {
        // Whatever a failed test left running goes with it.
        for (int pid : _started) {
            ::kill(pid, SIGKILL);
        }
    }

    macos::IProcessRunner::Result launchctl(const std::vector<std::string>& arguments) {
        std::vector<std::string> full = {"--state-folder", _dir.file("state")};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return macos::IProcessRunner::create()->run(testsupport::launchctlProgram(), full);
    }

    // A job running the recorder with extra arguments in the folder "work".
    std::string writeJob(const std::string& label, const std::vector<std::string>& extra = {},
                         bool runAtLoad = true) {
        PlistValue::Array arguments;
        for (const std::string& word : testsupport::launchRecorderCommand()) {
            arguments.emplace_back(word);
        }
        arguments.emplace_back(recordOf(label));
        for (const std::string& word : extra) {
            arguments.emplace_back(word);
        }
        _dir.write("work/.keep", "");
        const std::string path = _dir.file(label + ".plist");
        macos::writePropertyList(path, PlistValue(PlistValue::Dictionary{
                                           {"Label", label},
                                           {"ProgramArguments", arguments},
                                           {"WorkingDirectory", _dir.file("work")},
                                           {"RunAtLoad", runAtLoad},
                                       }));
        return path;
    }

    std::string recordOf(const std::string& label) const { return _dir.file(label + ".json"); }

    std::optional<testsupport::LaunchRecord> waitForStart(const std::string& label) {
        auto record = testsupport::waitForLaunchRecord(recordOf(label));
        if (record) {
            _started.push_back(record->pid);
        }
        return record;
    }

    testsupport::TempDir _dir;
    std::vector<int> _started;
};

TEST_F(Launchctl, LoadStartsProgramListReportsItUnloadStopsIt) {
    const std::string plist = writeJob("com.example.one", {"an argument", "--flag"});
    ASSERT_EQ(launchctl({"load", "-w", plist}).status, 0);

    const auto record = waitForStart("com.example.one");
    ASSERT_TRUE(record);
    const auto command = testsupport::launchRecorderCommand();
    EXPECT_EQ(record->argv,
              (std::vector<std::string>{command[1], recordOf("com.example.one"), "an argument", "--flag"}));
    EXPECT_EQ(record->cwd, _dir.file("work"));
    EXPECT_EQ(record->sid, record->pid);

    const auto listed = launchctl({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "PID\tStatus\tLabel\n" + std::to_string(record->pid) + "\t0\tcom.example.one\n");

    EXPECT_EQ(launchctl({"unload", plist}).status, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(record->pid); }));
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
}

TEST_F(Launchctl, ListShowsStoppedAndNotStartedJobsWithoutPid) {
    ASSERT_EQ(launchctl({"load", writeJob("com.example.b", {"--exit"})}).status, 0);
    ASSERT_EQ(launchctl({"load", writeJob("com.example.a", {}, false)}).status, 0);
    const auto record = waitForStart("com.example.b");
    ASSERT_TRUE(record);
    ASSERT_TRUE(testsupport::waitFor([&] {
        return launchctl({"list"}).output == "PID\tStatus\tLabel\n-\t0\tcom.example.a\n-\t0\tcom.example.b\n";
    }));
    EXPECT_FALSE(testsupport::readLaunchRecord(recordOf("com.example.a")));
}

TEST_F(Launchctl, LoadingTwiceKeepsTheFirstProcess) {
    const std::string plist = writeJob("com.example.twice");
    ASSERT_EQ(launchctl({"load", "-w", plist}).status, 0);
    const auto first = waitForStart("com.example.twice");
    ASSERT_TRUE(first);
    EXPECT_EQ(launchctl({"load", "-w", plist}).status, 0);
    EXPECT_EQ(launchctl({"list"}).output,
              "PID\tStatus\tLabel\n" + std::to_string(first->pid) + "\t0\tcom.example.twice\n");
}

TEST_F(Launchctl, RemoveStopsTheJobByLabel) {
    ASSERT_EQ(launchctl({"load", writeJob("com.example.removed")}).status, 0);
    const auto record = waitForStart("com.example.removed");
    ASSERT_TRUE(record);
    EXPECT_EQ(launchctl({"remove", "com.example.removed"}).status, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(record->pid); }));
    EXPECT_NE(launchctl({"remove", "com.example.removed"}).status, 0);
}

TEST_F(Launchctl, RefusesUnknownJobsBadFilesAndBadUsage) {
    const std::string plist = writeJob("com.example.never");
    EXPECT_NE(launchctl({"unload", plist}).status, 0);
    EXPECT_NE(launchctl({"load", _dir.file("missing.plist")}).status, 0);
    EXPECT_NE(launchctl({"load", _dir.write("bad.plist", "<plist><dict/></plist>")}).status, 0);
    const std::string sneaky = _dir.file("sneaky.plist");
    macos::writePropertyList(sneaky, PlistValue(PlistValue::Dictionary{{"Label", "../escape"}}));
    EXPECT_NE(launchctl({"load", sneaky}).status, 0);
    EXPECT_NE(launchctl({"frobnicate"}).status, 0);
    EXPECT_NE(launchctl({}).status, 0);
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
}

TEST_F(Launchctl, RefusesStateFolderOthersCanWrite) {
    _dir.write("open/.keep", "");
    ASSERT_EQ(::chmod(_dir.file("open").c_str(), 0777), 0);
    const auto result = macos::IProcessRunner::create()->run(testsupport::launchctlProgram(),
                                                             {"--state-folder", _dir.file("open"), "list"});
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.output, "");
}

}  // namespace
